#!/usr/bin/env bash
# Lays out a sample node work directory: copies DOOR.SYS, FILE_ID.DIZ and DESC.SDI from
# sample-node/ and writes FILEAREA.DAT, which is binary and so is built here instead of being
# kept in the repository.
#
#     bash examples/make-sample-node.sh NODE_DIRECTORY
#
# The file areas are numbered from 1 in record order; the upload directory C:\FILES\UPLOADS\
# is area 4. Area 3 (C:\FILES\UPLOADS\HOLD\) starts with the same text but is longer, so it
# must not match.
set -euo pipefail

if [ "$#" -ne 1 ]; then
    echo "usage: $0 NODE_DIRECTORY" >&2
    exit 2
fi
node_dir=$1
sample_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sample-node

# Prints one 303-byte record: 31-byte leading block, path length byte, 67 bytes of path text
# padded with NULs, 204-byte trailing block. The program looks only at the length and the path;
# the area name in the leading block is there so the file reads like one a sysop would have.
area_record() {
    local name=$1 path=$2
    if [ "${#name}" -gt 31 ] || [ "${#path}" -gt 67 ]; then
        echo "area name or path too long: $name $path" >&2
        return 1
    fi
    printf '%s' "$name"
    head -c "$((31 - ${#name}))" /dev/zero
    # The length byte as an octal escape: printf cannot take a byte value directly.
    # shellcheck disable=SC2059
    printf "\\$(printf '%03o' "${#path}")"
    printf '%s' "$path"
    head -c "$((67 - ${#path}))" /dev/zero
    head -c 204 /dev/zero
}

mkdir -p -- "$node_dir"
cp -- "$sample_dir/DOOR.SYS" "$sample_dir/FILE_ID.DIZ" "$sample_dir/DESC.SDI" "$node_dir/"
# The paths end in a backslash, which single quotes keep as it is.
# shellcheck disable=SC1003
{
    area_record 'Games' 'C:\FILES\GAMES\'
    area_record 'Utilities' 'C:\FILES\UTILS\'
    area_record 'Uploads on hold' 'C:\FILES\UPLOADS\HOLD\'
    area_record 'New uploads' 'C:\FILES\UPLOADS\'
    area_record 'Sysop only' 'C:\FILES\SYSOP\'
} >"$node_dir/FILEAREA.DAT"
