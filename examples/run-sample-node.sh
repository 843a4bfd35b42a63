#!/usr/bin/env bash
# Runs one complete upload on the sample node: builds QuillBox if needed, lays the sample node
# out on a throw-away drive, runs the program for C:\FILES\UPLOADS\NEWGAME.ZIP with the sample
# second stage, and shows what happened. Exits with the program's exit code.
set -euo pipefail

examples_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$examples_dir")
build_dir=$repo_dir/build
quillbox=$build_dir/quillbox

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$repo_dir" -B "$build_dir"
fi
cmake --build "$build_dir" --target quillbox -j"$(nproc)"

drive=$(mktemp -d)
trap 'rm -rf -- "$drive"' EXIT
node_dir=$drive/WC30/WCWORK/NODE1
bash "$examples_dir/make-sample-node.sh" "$node_dir"

export QUILLBOX_DRIVE=$drive
export WCNODEID=1
export COMSPEC=$examples_dir/linux/command-interpreter
export QUILLBOX_BATCH_DIR=$examples_dir/linux
# The sample run shows the hand-off file and writes no file list.
unset QUILLBOX_FILE_LIST

upload='C:\FILES\UPLOADS\NEWGAME.ZIP'
echo "== running: quillbox $upload"
echo "   drive $drive, node 1, interpreter $COMSPEC"
echo "== console (the second stage's report comes first, then QuillBox's closing banner)"
status=0
"$quillbox" "$upload" </dev/null || status=$?
echo "== work files left in \\WC30\\WCWORK\\NODE1 (DOOR.SYS only, when all went well)"
ls -A -- "$node_dir"
echo "== exit code: $status"
exit "$status"
