# shellcheck shell=bash
# Finding a node's work files the way QuillBox finds them, for the first and second stages.
# Sourced, not run:
#
#     source node-files.sh
#
# QuillBox matches every name on a path exactly first, else with the directory's entry that
# equals it ignoring ASCII letter case (with several, the first in byte order), and it follows
# no symbolic link below the drive. A board whose files are spelled wc30/wcwork/node1 works
# with the program, so it must work with the scripts around it too.

# A node id is used as part of a directory name. Letters and digits only: anything else (a
# slash above all) could make the node work directory some other directory.
valid_node_id() {
    [[ $1 =~ ^[A-Za-z0-9]+$ ]]
}

# dos_name DIR NAME: prints the host path of the entry of DIR that QuillBox would take for
# NAME, or fails when there is none. NAME holds no pattern characters (* ? [ \); an empty
# DIR is the root directory.
dos_name() {
    local dir=$1 name=$2 found=
    if [ -e "$dir/$name" ] || [ -L "$dir/$name" ]; then
        printf '%s\n' "$dir/$name"
        return 0
    fi
    IFS= read -r -d '' found < <(
        LC_ALL=C find "${dir:-/}" -mindepth 1 -maxdepth 1 -iname "$name" -printf '%f\0' 2>/dev/null |
            LC_ALL=C sort -z
    ) || true
    [ -n "$found" ] || return 1
    printf '%s\n' "$dir/$found"
}

# node_work_directory DRIVE NODE_ID: prints the host path of \WC30\WCWORK\NODE<id> on the
# drive, or fails when a directory on the way is missing or is a symbolic link. The drive
# itself may be a link, as it may for QuillBox.
node_work_directory() {
    local dir=${1%/} name
    valid_node_id "$2" || return 1
    for name in WC30 WCWORK "NODE$2"; do
        dir=$(dos_name "$dir" "$name") || return 1
        [ -d "$dir" ] && [ ! -L "$dir" ] || return 1
    done
    printf '%s\n' "$dir"
}

# discard_work_file DIR NAME: deletes every entry of DIR named NAME in any letter case, so
# that no spelling of it is left for QuillBox to find. Fails on a directory of that name.
discard_work_file() {
    local dir=$1 name=$2 entry
    while IFS= read -r -d '' entry; do
        if [ -d "$entry" ] && [ ! -L "$entry" ]; then
            return 1
        fi
        rm -f -- "$entry" || return 1
    done < <(LC_ALL=C find "$dir" -mindepth 1 -maxdepth 1 -iname "$name" -print0)
}
