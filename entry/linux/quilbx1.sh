#!/bin/sh
# The first stage for a Linux board: the board runs this right after a caller's upload, as
#
#     quilbx1.sh DOS-PATH [HOST-PATH]      or, to list a kept upload again,
#     quilbx1.sh --retry KEPT
#
# The stages program does the work: it checks what QuillBox would take quietly, puts the node's
# work files in place, keeps what a retry needs, runs QuillBox and says what became of the
# upload in one log line and its exit code. `quilbx1.sh --help` tells how to use it.
#
# This only starts it, as every entry point here does, in a shell that starts nothing else: the
# stages program is the one QUILLBOX_STAGES names, else the one next to this script, else the
# checkout's build/ one when this is a checkout's entry/linux, else the one in bin/ of the tree
# this was installed with (share/quillbox/linux beside bin/), else the one on PATH. It finds
# QuillBox and command-interpreter itself, from where this script lies, which it is told in
# QUILLBOX_ENTRY_POINT, the path its retry line names: installed, command-interpreter lies in
# lib/quillbox beside share/.
case $0 in
    /*) entry_point=$0 ;;
    *) entry_point=$PWD/${0#./} ;;
esac
here=${entry_point%/*}
root=${here%/share/quillbox/linux}
if [ -n "$QUILLBOX_STAGES" ]; then
    stages=$QUILLBOX_STAGES
elif [ -x "$here/quillbox-stages" ]; then
    stages=$here/quillbox-stages
elif [ -f "$here/../../CMakeLists.txt" ] && [ -x "$here/../../build/quillbox-stages" ]; then
    stages=$here/../../build/quillbox-stages
elif [ "$root" != "$here" ] && [ -x "$root/bin/quillbox-stages" ]; then
    stages=$root/bin/quillbox-stages
elif command -v quillbox-stages >/dev/null; then
    stages=quillbox-stages
else
    echo "${0##*/}: the stages program quillbox-stages is not installed: not next to $here, not in the bin/ it was installed with, not on PATH" >&2
    echo "${0##*/}:   install the quillbox package, or set QUILLBOX_STAGES to the program" >&2
    exit 3
fi
QUILLBOX_ENTRY_POINT=$entry_point exec "$stages" first "$@"
