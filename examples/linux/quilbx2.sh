#!/usr/bin/env bash
# A sample second stage. QuillBox runs it, through the command interpreter, as
#
#     quilbx2.sh <area number> <edit flag> <caller name words...>
#
# after writing the hand-off file QUILLBOX.TMP into the node work directory. The edit flag is
# /E when the description has more than one line and X when it has one. QuillBox deletes the
# hand-off file once this returns, so anything worth keeping must be copied now.
#
# It shows what it got and appends the hand-off file, a finished file-list entry, to the file
# list named by QUILLBOX_FILE_LIST (a host path; {AREA} in it stands for the area number, so
# one setting serves a list per area). Without QUILLBOX_FILE_LIST it lists nothing and fails:
# a second stage that succeeds must have put the upload somewhere.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=node-files.sh
source "$script_dir/node-files.sh"

fail() {
    echo "quilbx2.sh: $1" >&2
    exit 1
}

if [ "$#" -lt 2 ]; then
    fail "expected an area number, an edit flag and the caller name"
fi
area=$1
edit_flag=$2
shift 2
caller_name="$*"
[[ $area =~ ^[0-9]+$ ]] || fail "the area number $area is not a number"
case $edit_flag in
    /E | X) ;;
    *) fail "the edit flag $edit_flag is neither /E nor X" ;;
esac

echo "Second stage: area $area, edit flag $edit_flag, caller $caller_name"
echo "Arguments, one per line:"
printf '  [%s]\n' "$area" "$edit_flag" "$@"

# The node work directory and QUILLBOX.TMP are found as QuillBox found them, whatever their
# letter case on disk.
node_id=${WCNODEID:-}
if ! node_dir=$(node_work_directory "${QUILLBOX_DRIVE:-/}" "$node_id"); then
    fail "no node work directory \\WC30\\WCWORK\\NODE$node_id under ${QUILLBOX_DRIVE:-/}"
fi
if ! hand_off=$(dos_name "$node_dir" QUILLBOX.TMP) || [ ! -f "$hand_off" ] || [ ! -s "$hand_off" ]; then
    fail "no hand-off file QUILLBOX.TMP in $node_dir: nothing to list"
fi
echo "Hand-off file $hand_off (^M is CR, \$ is LF):"
cat -A -- "$hand_off"

if [ -z "${QUILLBOX_FILE_LIST:-}" ]; then
    fail "QUILLBOX_FILE_LIST is not set: there is no file list to put the upload in"
fi
file_list=${QUILLBOX_FILE_LIST//\{AREA\}/$area}
# Two nodes may list into the same file at once; the lock keeps their entries whole.
{ flock 9 && cat -- "$hand_off" >&9; } 2>/dev/null 9>>"$file_list" ||
    fail "cannot append to the file list $file_list"
echo "Listed in $file_list"
