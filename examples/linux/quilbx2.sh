#!/usr/bin/env bash
# A sample second stage. QuillBox runs it, through the command interpreter, as
#
#     quilbx2.sh <area number> <edit flag> <caller name words...>
#
# after writing the hand-off file QUILLBOX.TMP into the node work directory. The edit flag is
# /E when the description has more than one line and X when it has one. QuillBox deletes the
# hand-off file once this returns, so anything worth keeping must be copied now.
#
# This sample only shows what it got. A real sysop's second stage appends the hand-off file to
# the file list of the area with that number; set QUILLBOX_FILE_LIST to the host path of a
# file list to see that done here. Nothing is written anywhere unless it is set.
set -euo pipefail

if [ "$#" -lt 2 ]; then
    echo "quilbx2.sh: expected an area number, an edit flag and the caller name" >&2
    exit 1
fi
area=$1
edit_flag=$2
shift 2
caller_name="$*"

echo "Second stage: area $area, edit flag $edit_flag, caller $caller_name"
echo "Arguments, one per line:"
printf '  [%s]\n' "$area" "$edit_flag" "$@"

hand_off=${QUILLBOX_DRIVE:-}/WC30/WCWORK/NODE${WCNODEID:-}/QUILLBOX.TMP
if [ ! -f "$hand_off" ]; then
    echo "quilbx2.sh: no hand-off file at $hand_off" >&2
    exit 1
fi
echo "Hand-off file $hand_off (^M is CR, \$ is LF):"
cat -A -- "$hand_off"

if [ -n "${QUILLBOX_FILE_LIST:-}" ]; then
    cat -- "$hand_off" >>"$QUILLBOX_FILE_LIST"
    echo "Appended to $QUILLBOX_FILE_LIST"
fi
