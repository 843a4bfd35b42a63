#!/usr/bin/env bash
# How soon looking for FILE_ID.DIZ gives up on an upload of a few kilobytes that claims 10 GiB:
# a tar of one 10 GiB member of zeros before FILE_ID.DIZ, compressed with bzip2, gzip and xz.
# Builds archive_search (the first stage's look through the system, with the default
# decompression limit) in Release and gives the least wall time of BENCH_RUNS runs (default 5)
# for each:
#
#     bash bench/give-up.sh    # or: cmake --build build --target bench_give_up
#
# Needs CMake, g++, libarchive (Debian: libarchive-dev), bzip2, gzip and xz.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
runs=${BENCH_RUNS:-5}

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
truncate -s 10G "$work/ZEROS.BIN"
printf 'Zeros only\r\n' >"$work/FILE_ID.DIZ"

# The upload for one compressor: compressed streams one after another read as one, so 64 MiB of
# zeros are compressed once and repeated 160 times, never written out whole.
make_upload() {
    local compressor=$1 zeros run
    zeros=$(head -c 64M /dev/zero | "$compressor" -c | base64 -w 0)
    {
        # Only the member's header: tar is left to the broken pipe after it.
        head -c 512 < <(tar -cf - -C "$work" ZEROS.BIN 2>/dev/null) | "$compressor" -c
        for ((run = 0; run < 160; run++)); do
            base64 -d <<<"$zeros"
        done
        tar -cf - -C "$work" FILE_ID.DIZ | "$compressor" -c
    } >"$work/UPLOAD.$compressor"
}

# The least wall time, in milliseconds, of the given number of runs of a command.
least_time() {
    local least='' started ended took
    for _ in $(seq "$runs"); do
        started=$(date +%s%N)
        "$@" >/dev/null
        ended=$(date +%s%N)
        took=$(((ended - started) / 1000000))
        if [ -z "$least" ] || [ "$took" -lt "$least" ]; then
            least=$took
        fi
    done
    echo "$least"
}

echo "== least wall time of $runs runs, 10 GiB claimed"
for compressor in bzip2 gzip xz; do
    make_upload "$compressor"
    printf '%-6s %8s bytes  %s  %5s ms\n' "$compressor" "$(stat -c %s "$work/UPLOAD.$compressor")" \
        "$("$build_dir/bench/archive_search" "$work/UPLOAD.$compressor")" \
        "$(least_time "$build_dir/bench/archive_search" "$work/UPLOAD.$compressor")"
done
