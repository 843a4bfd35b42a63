#!/usr/bin/env bash
# The system calls of one real QuillBox run on the sample node against those of the floors
# (floor.c, bare and promise-keeping), counted with strace over the whole run, the child that
# starts the interpreter included:
#   - the parent's calls, and of them those that reach the drive (every call whose path or
#     descriptor lies under QUILLBOX_DRIVE: each is a round trip on a network share);
#   - the child's calls before it runs the interpreter (its execve included);
#   - the calls on the drive by name.
#
#     bash bench/call-count.sh              # or with BENCH_PROGRAM=path/to/quillbox
#
# Needs cmake, g++, cc with the static C library and strace (Debian: strace).
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
upload='C:\FILES\UPLOADS\NEWGAME.ZIP'

if [ -z "${BENCH_PROGRAM:-}" ]; then
    cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF >/dev/null
    cmake --build "$build_dir" -j3 --target quillbox quillbox_stages >/dev/null
fi
program=${BENCH_PROGRAM:-$build_dir/quillbox}

work=$(mktemp -d)
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$work"' EXIT
cd "$work"
c_flags=(-std=c17 -O2 -Wall -Wextra -Wpedantic -Werror)
cc "${c_flags[@]}" -static -o floor "$bench_dir/floor.c"
cc "${c_flags[@]}" -static -DKEEPS_PROMISES=1 -o promise-floor "$bench_dir/floor.c"
cc "${c_flags[@]}" -static -o interpreter "$bench_dir/true.c"
cp -- "$program" quillbox

node=drive/WC30/WCWORK/NODE1
mkdir -p "$node" normal
export QUILLBOX_DRIVE=$work/drive WCNODEID=1 COMSPEC=$work/interpreter
cp -- "$repo_dir"/examples/sample-node/{DOOR.SYS,DESC.SDI,FILE_ID.DIZ} normal/
QUILLBOX_STAGES=$build_dir/quillbox-stages bash "$repo_dir/entry/linux/make-filearea" \
    "$repo_dir/examples/sample-node/file-areas.txt" normal/FILEAREA.DAT >/dev/null

# strace's lines of one traced run: PID CALL(...) = RESULT, descriptors shown with their paths.
trace() {
    cp --remove-destination normal/* "$node/"
    strace -f -qq -y -o "trace-$1" "./$1" "$upload" >/dev/null
}
# Calls of the first process (the program), of the children until their execve, and of the
# first process that reach the drive.
count() {
    awk -v drive="$QUILLBOX_DRIVE" -v name="$1" '
        NR == 1 { parent = $1 }
        # strace marks a call that a child interrupted; its resumption is not a call.
        / resumed>/ { next }
        $1 == parent { calls++; if (index($0, drive) > 0) { on_drive++; by[call($2)]++ } next }
        !($1 in started) { child++; if ($2 ~ /^execve\(/) started[$1] = 1 }
        function call(text) { sub(/\(.*/, "", text); return text }
        END {
            printf "   %-14s parent %3d, on the drive %3d, child before the interpreter %3d\n",
                name, calls, on_drive, child
            line = ""
            for (c in by) line = line sprintf(" %s %d", c, by[c])
            print "                  on the drive:" line
        }' "trace-$1"
}
for program in quillbox promise-floor floor; do
    trace "$program"
    count "$program"
done
