#!/bin/sh
# A sample second stage. QuillBox runs it, through the command interpreter, as
#
#     quilbx2.sh <area number> <edit flag> <caller name words...>
#
# after writing the hand-off file QUILLBOX.TMP into the node work directory. The stages program
# appends the hand-off file, a finished file-list entry, to the file list QUILLBOX_FILE_LIST
# names ({AREA} in it stands for the area number), under a lock and only once per upload, says
# so in one line, and reports what became of the upload to the first stage.
#
# The stages program is found as quilbx1.sh finds it. command-interpreter knows this file as
# shipped and runs the stages program's second stage itself (or starts the stages program
# QUILLBOX_STAGES names, when that is not its own); a copy changed in any way is run with bash.
case $0 in
    /*) here=${0%/*} ;;
    */*) here=$PWD/${0%/*} ;;
    *) here=$PWD ;;
esac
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
    exit 1
fi
exec "$stages" second "$@"
