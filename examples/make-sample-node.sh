#!/usr/bin/env bash
# Lays out a sample board on a drive: node 1's work directory with the board's DOOR.SYS and
# DESC.SDI, the master file-area list, and a caller's upload with a FILE_ID.DIZ inside.
#
#     bash examples/make-sample-node.sh DRIVE
#
# On the drive (a host directory standing for drive C:):
#   WC30/WCWORK/NODE1/DOOR.SYS, DESC.SDI   copied from sample-node/
#   WC30/FILEAREA.DAT                      made by make-filearea from sample-node/file-areas.txt
#   FILES/UPLOADS/NEWGAME.ZIP              a zip archive of sample-node/FILE_ID.DIZ (made by
#                                          CMake, or else by zip)
#
# The file areas are numbered from 1 in record order; the upload directory C:\FILES\UPLOADS\
# is area 4. Area 3 (C:\FILES\UPLOADS\HOLD\) starts with the same text but is longer, so it
# must not match.
set -euo pipefail

if [ "$#" -ne 1 ]; then
    echo "usage: $0 DRIVE" >&2
    exit 2
fi
drive=$1
examples_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sample_dir=$examples_dir/sample-node
# The entry points are in entry/linux in a source tree, and in share/quillbox/linux once installed.
scripts_dir=${QUILLBOX_SCRIPTS:-$examples_dir/../entry/linux}
[ -d "$scripts_dir" ] || scripts_dir=$examples_dir/../../../quillbox/linux

node_dir=$drive/WC30/WCWORK/NODE1
mkdir -p -- "$node_dir" "$drive/FILES/UPLOADS"
cp -- "$sample_dir/DOOR.SYS" "$sample_dir/DESC.SDI" "$node_dir/"
bash "$scripts_dir/make-filearea" "$sample_dir/file-areas.txt" "$drive/WC30/FILEAREA.DAT"
upload=$drive/FILES/UPLOADS/NEWGAME.ZIP
if command -v cmake >/dev/null; then
    (cd "$sample_dir" && cmake -E tar cf "$upload" --format=zip FILE_ID.DIZ)
elif command -v zip >/dev/null; then
    (cd "$sample_dir" && zip -q -X "$upload" FILE_ID.DIZ)
else
    echo "${0##*/}: packing the sample upload needs zip or cmake: apt-get install zip" >&2
    exit 1
fi
