#!/usr/bin/env bash
# Runs one complete upload on the sample board: lays it out on a throw-away drive, runs the
# first stage quilbx1.sh for the upload C:\FILES\UPLOADS\NEWGAME.ZIP, which runs QuillBox and
# the sample second stage, and shows what happened. Exits with the first stage's exit code.
#
# In a source tree it builds QuillBox and the stages program first (in build/, or
# QUILLBOX_BUILD_DIR), installing what the build needs when it is missing (tools/needs.bash);
# installed, it uses the installed programs and scripts. QUILLBOX and QUILLBOX_STAGES name other
# programs to run.
set -euo pipefail

examples_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scripts_dir=${QUILLBOX_SCRIPTS:-$examples_dir/../entry/linux}
[ -d "$scripts_dir" ] || scripts_dir=$examples_dir/../../../quillbox/linux
export QUILLBOX_SCRIPTS=$scripts_dir

repo_dir=$(dirname "$examples_dir")
if [ -z "${QUILLBOX:-}" ] && [ -f "$repo_dir/CMakeLists.txt" ]; then
    # shellcheck source-path=SCRIPTDIR source=../tools/needs.bash
    source "$repo_dir/tools/needs.bash"
    need_packages run-sample-node.sh "${build_needs[@]}"
    build_dir=${QUILLBOX_BUILD_DIR:-$repo_dir/build}
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$repo_dir" -B "$build_dir"
    fi
    cmake --build "$build_dir" --target quillbox quillbox_stages command_interpreter -j"$(nproc)"
    export QUILLBOX=$build_dir/quillbox QUILLBOX_STAGES=$build_dir/quillbox-stages
fi

drive=$(mktemp -d)
trap 'rm -rf -- "$drive"' EXIT
bash "$examples_dir/make-sample-node.sh" "$drive"

export QUILLBOX_DRIVE=$drive
export WCNODEID=1
export QUILLBOX_FILEAREA=$drive/WC30/FILEAREA.DAT
export QUILLBOX_FILE_LIST=$drive/FILES/UPLOADS/FILES.BBS
export QUILLBOX_LOG=$drive/quillbox.log
unset COMSPEC QUILLBOX_BATCH_DIR

upload='C:\FILES\UPLOADS\NEWGAME.ZIP'
echo "== running: quilbx1.sh '$upload' $drive/FILES/UPLOADS/NEWGAME.ZIP"
echo "   drive $drive, node 1, program ${QUILLBOX:-$(command -v quillbox || echo 'quillbox (not on PATH)')}"
echo "== console (the second stage's report, QuillBox's closing banner, the first stage's log line)"
status=0
"$scripts_dir/quilbx1.sh" "$upload" "$drive/FILES/UPLOADS/NEWGAME.ZIP" </dev/null 2>&1 || status=$?
echo "== work files left in \\WC30\\WCWORK\\NODE1 (DOOR.SYS only, when all went well)"
ls -A -- "$drive/WC30/WCWORK/NODE1"
echo "== the file list FILES.BBS (^M is CR, \$ is LF)"
if [ -f "$QUILLBOX_FILE_LIST" ]; then cat -A -- "$QUILLBOX_FILE_LIST"; fi
echo "== the log QUILLBOX_LOG"
cat -- "$QUILLBOX_LOG"
echo "== exit code: $status"
exit "$status"
