#!/usr/bin/env bash
# A sample first stage for a Linux host: the host runs this right after a caller's upload.
#
#     quilbx1.sh 'C:\FILES\UPLOADS\NEWGAME.ZIP' [/srv/bbs/FILES/UPLOADS/NEWGAME.ZIP]
#
# The first argument is the upload's DOS path, as QuillBox and FILEAREA.DAT know it. The
# optional second one is where the upload is on the host; when it is given, unzip is installed
# and the node has no FILE_ID.DIZ yet, the archive's FILE_ID.DIZ is put into the node work
# directory first. A missing FILE_ID.DIZ is fine: DESC.SDI alone describes the upload.
#
# Defaults, each used only when the variable is not set or empty:
#   QUILLBOX_DRIVE  /srv/bbs                          host directory standing for drive C:
#   WCNODEID        1                                 the node id
#   COMSPEC         command-interpreter next to this  the interpreter that runs quilbx2.sh
#   QUILLBOX        build/quillbox of this checkout   the program
#
# Exits with QuillBox's own exit code.
set -euo pipefail

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
    echo "usage: $0 DOS_UPLOAD_PATH [HOST_UPLOAD_PATH]" >&2
    exit 2
fi
upload=$1
archive=${2:-}

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export QUILLBOX_DRIVE=${QUILLBOX_DRIVE:-/srv/bbs}
export WCNODEID=${WCNODEID:-1}
export COMSPEC=${COMSPEC:-$script_dir/command-interpreter}
quillbox=${QUILLBOX:-$script_dir/../../build/quillbox}

# The largest FILE_ID.DIZ taken from an archive; the program reads at most 15 lines anyway,
# and a caller's archive must not be able to fill the disk.
readonly largest_file_id=65536

extract_file_id() {
    local node_dir=$QUILLBOX_DRIVE/WC30/WCWORK/NODE$WCNODEID
    [ -n "$archive" ] && [ -f "$archive" ] && [ -d "$node_dir" ] || return 0
    command -v unzip >/dev/null || return 0
    if [ -n "$(find "$node_dir" -maxdepth 1 -iname FILE_ID.DIZ -print -quit)" ]; then
        return 0
    fi
    # unzip -p only ever writes to standard output, so no name inside the archive decides
    # where anything lands on the host.
    local partial=$node_dir/FILE_ID.DIZ.part
    unzip -p -C -- "$archive" FILE_ID.DIZ 2>/dev/null | head -c "$largest_file_id" >"$partial" || true
    if [ -s "$partial" ]; then
        mv -f -- "$partial" "$node_dir/FILE_ID.DIZ"
    else
        rm -f -- "$partial"
    fi
}

extract_file_id

status=0
"$quillbox" "$upload" || status=$?

case "$status" in
    0) echo "quilbx1: the second stage ran" >&2 ;;
    1) echo "quilbx1: the upload has no FILE_ID.DIZ or DESC.SDI; nothing was listed" >&2 ;;
    2) echo "quilbx1: a setup problem (see the message above); nothing was listed" >&2 ;;
    255) echo "quilbx1: QuillBox failed (see the error above); check the node's work files" >&2 ;;
    *) echo "quilbx1: unexpected exit code $status" >&2 ;;
esac
exit "$status"
