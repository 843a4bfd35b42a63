#!/usr/bin/env bash
# Peak memory of looking for an upload's FILE_ID.DIZ in an archive of many members with long
# names, against a plain libarchive loop over the same headers. Builds the stages program's
# archive reader in Release, makes a tar.gz of 100,000 empty members with 4,000-byte names and
# a FILE_ID.DIZ last, and gives the least peak resident memory of BENCH_RUNS runs (default 5)
# of each:
#
#     bash bench/archive-memory.sh
#
# Needs CMake, g++, cc, libarchive (Debian: libarchive-dev), python3 to write the archive and
# GNU time (/usr/bin/time, package "time").
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
runs=${BENCH_RUNS:-5}
readonly members=100000 name_size=4000

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "BENCH_RUNS must be a positive whole number" >&2
    exit 2
fi

echo "== building (Release) in $build_dir"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF \
    -DQUILLBOX_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target archive_search >/dev/null

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cc -O2 -o "$work/archive-floor" "$bench_dir/archive-floor.c" -larchive

echo "== writing a tar.gz of $members members with $name_size-byte names"
python3 - "$work/MANY.TGZ" "$members" "$name_size" <<'PYTHON'
import io, sys, tarfile
path, members, name_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with tarfile.open(path, "w:gz", format=tarfile.GNU_FORMAT) as archive:
    for number in range(members):
        digits = "%010d" % number
        archive.addfile(tarfile.TarInfo("n" * (name_size - len(digits)) + digits))
    text = b"Described in the archive\r\n"
    member = tarfile.TarInfo("FILE_ID.DIZ")
    member.size = len(text)
    archive.addfile(member, io.BytesIO(text))
PYTHON
echo "   $(stat -c %s "$work/MANY.TGZ") bytes"

# The least peak resident memory, in KiB, of the given number of runs of a command.
least_peak() {
    local least='' peak
    for _ in $(seq "$runs"); do
        peak=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
        if [ -z "$least" ] || [ "$peak" -lt "$least" ]; then
            least=$peak
        fi
    done
    echo "$least"
}

echo "== what each says"
"$build_dir/bench/archive_search" "$work/MANY.TGZ"
"$work/archive-floor" "$work/MANY.TGZ"
echo "== least peak resident memory of $runs runs"
search=$(least_peak "$build_dir/bench/archive_search" "$work/MANY.TGZ")
floor=$(least_peak "$work/archive-floor" "$work/MANY.TGZ")
echo "archive reader:         $search KiB"
echo "plain libarchive loop:  $floor KiB"
echo "difference:             $((search - floor)) KiB"
