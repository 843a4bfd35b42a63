# shellcheck shell=bash
# What the script tests share: a board on a temporary drive, uploads made with real archivers,
# and runs of the first stage as the board would start it.
#
# QUILLBOX and QUILLBOX_STAGES name the programs under test; the stage scripts are the ones in
# entry/linux.
#
# DOS paths end in a backslash inside single quotes (SC1003); status, output and stderr are
# set by bats' run (SC2154).
# shellcheck disable=SC1003,SC2154

bats_require_minimum_version 1.5.0

scripts=$(cd "$BATS_TEST_DIRNAME/../../entry/linux" && pwd)
: "${QUILLBOX:?set QUILLBOX to the quillbox program the scripts are tested with}"
: "${QUILLBOX_STAGES:?set QUILLBOX_STAGES to the quillbox-stages program the scripts are tested with}"
export QUILLBOX QUILLBOX_STAGES
# The interpreter QuillBox is given, command-interpreter, built beside the stages program; the
# suites that load this use it.
# shellcheck disable=SC2034
interpreter_program=${QUILLBOX_STAGES%/*}/command-interpreter

# The board: areas C:\FILES\GAMES\ (1) and C:\FILES\UPLOADS\ (2), an upload directory on the
# drive, a master file-area list outside the node, one file list and one log for all nodes.
setup_board() {
    drive=$BATS_TEST_TMPDIR/drive
    uploads=$drive/FILES/UPLOADS
    mkdir -p "$uploads"
    printf '%s\n' 'C:\FILES\GAMES\' 'C:\FILES\UPLOADS\' >"$BATS_TEST_TMPDIR/areas.txt"
    "$scripts/make-filearea" "$BATS_TEST_TMPDIR/areas.txt" "$BATS_TEST_TMPDIR/FILEAREA.DAT"
    export QUILLBOX_DRIVE=$drive
    export QUILLBOX_FILEAREA=$BATS_TEST_TMPDIR/FILEAREA.DAT
    export QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/FILES.BBS
    export QUILLBOX_LOG=$BATS_TEST_TMPDIR/quillbox.log
    unset WCNODEID COMSPEC QUILLBOX_BATCH_DIR QUILLBOX_ENTRY_POINT QUILLBOX_SECOND_STAGE_DUMP \
        QUILLBOX_SECOND_STAGE_STATUS QUILLBOX_DOOR_SYS QUILLBOX_DIZ_AS_IS QUILLBOX_KEPT \
        QUILLBOX_NODE_WAIT "${!QUILLBOX_DRIVE_@}"
}

# Prints its arguments as lines with DOS line ends.
dos_lines() {
    printf '%s\r\n' "$@"
}

# make_node ID [CALLER [DIRECTORY]]: a node work directory (by default WC30/WCWORK/NODE<ID>
# on the drive, or DIRECTORY relative to the drive) holding a DOOR.SYS whose tenth line is
# CALLER (default JOHN SMITH). Sets node_dir.
make_node() {
    local id=$1 caller=${2:-JOHN SMITH}
    node_dir=$drive/${3:-WC30/WCWORK/NODE$id}
    mkdir -p "$node_dir"
    dos_lines COM1: 38400 8 "$id" 38400 Y N Y Y "$caller" 'SPRINGFIELD, OR' >"$node_dir/DOOR.SYS"
}

# make_upload FORMAT NAME [MEMBER CONTENT]...: an archive NAME in the upload directory holding
# the given members (name, then content as printf %b takes it). Sets upload_file.
make_upload() {
    local format=$1 name=$2 staging
    shift 2
    staging=$(mktemp -d "$BATS_TEST_TMPDIR/staging.XXXXXX")
    while [ "$#" -ge 2 ]; do
        mkdir -p "$(dirname "$staging/$1")"
        printf '%b' "$2" >"$staging/$1"
        shift 2
    done
    pack "$format" "$name" "$staging"
}

# pack FORMAT NAME DIRECTORY: an archive NAME in the upload directory of everything in
# DIRECTORY, links as links, made by the archiver that makes such archives in real life.
# Sets upload_file.
pack() {
    local format=$1 staging=$3
    upload_file=$uploads/$2
    rm -f "$upload_file"
    case $format in
        zip)
            need_tool zip zip
            (cd "$staging" && zip -q -X -r -y "$upload_file" .)
            ;;
        7z)
            need_tool 7zip 7zz 7z
            (cd "$staging" && "$(seven_zip)" a -bso0 -bsp0 -snl "$upload_file" ./*)
            ;;
        tar) tar -cf "$upload_file" -C "$staging" . ;;
        tar.gz) tar -czf "$upload_file" -C "$staging" . ;;
        cab)
            need_tool gcab gcab
            (cd "$staging" && gcab -c "$upload_file" ./*)
            ;;
        arj)
            need_tool arj arj
            (cd "$staging" && arj a -y "$upload_file" ./* >/dev/null)
            ;;
        *) return 1 ;;
    esac
}

# need_tool PACKAGE TOOL...: skips the case, naming the Debian package, when none of the tools
# is installed; in CI (CI set) that fails the case instead, so that none goes quietly unrun.
need_tool() {
    local package=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null && return 0
    done
    if [ -n "${CI:-}" ]; then
        echo "the case needs $* (apt-get install $package)" >&2
        return 1
    fi
    skip "needs $* (apt-get install $package)"
}

seven_zip() {
    command -v 7zz || command -v 7z
}

# first_stage DOS-PATH [HOST-PATH]: runs quilbx1.sh as the board does, for the node in
# WCNODEID; status, output and stderr as bats' run leaves them.
first_stage() {
    run --separate-stderr "$scripts/quilbx1.sh" "$@"
}

# Fails, showing what the run printed, unless its exit code is the given one.
assert_status() {
    if [ "$status" -ne "$1" ]; then
        echo "exit code $status, expected $1"
        echo "standard output:"
        printf '%s\n' "$output"
        echo "standard error:"
        printf '%s\n' "$stderr"
        return 1
    fi
}

# Fails unless the run's standard error holds the text.
assert_said() {
    if [[ $stderr != *"$1"* ]]; then
        echo "standard error does not say: $1"
        printf '%s\n' "$stderr"
        return 1
    fi
}

# spy_second_stage SCRIPT: makes the interpreter run SCRIPT (bash, with the second stage's
# arguments) in front of the real quilbx2.sh, which it then runs with the same arguments.
spy_second_stage() {
    export QUILLBOX_BATCH_DIR=$BATS_TEST_TMPDIR/batch
    mkdir -p "$QUILLBOX_BATCH_DIR"
    {
        printf '%s\n' "$1"
        printf 'exec bash %q "$@"\n' "$scripts/quilbx2.sh"
    } >"$QUILLBOX_BATCH_DIR/quilbx2.sh"
}

# Adds to the expected file list the entry that QuillBox's hand-off file makes of an upload
# NAME and its description lines: the name, blanks to column 14 and the first line, then each
# further line after 13 blanks, every line ended by CR LF.
expect_listed() {
    local name=$1
    shift
    {
        printf '%-13s%s\r\n' "$name" "$1"
        shift
        if [ "$#" -gt 0 ]; then
            printf '             %s\r\n' "$@"
        fi
    } >>"$BATS_TEST_TMPDIR/expected-list"
}

# Starts the file list and the expected one afresh, for an upload listed once more under the same
# name, which the second stage would refuse as listed already.
new_file_list() {
    rm -f "$QUILLBOX_FILE_LIST" "$BATS_TEST_TMPDIR/expected-list"
}

# Fails unless the file list holds exactly the entries expected so far, byte for byte.
assert_file_list() {
    local expected=$BATS_TEST_TMPDIR/expected-list actual=$QUILLBOX_FILE_LIST
    touch "$expected"
    [ -f "$actual" ] || actual=/dev/null
    if ! cmp -s "$expected" "$actual"; then
        echo "the file list differs; expected, then actual:"
        cat -A "$expected"
        echo ---
        cat -A "$actual"
        return 1
    fi
}

# Fails unless the last log line is for this node and upload, with this area, exit code and
# meaning (an extended regular expression matched against the line's end, or against what
# stands before the retry hint when the upload was kept).
assert_logged() {
    local node=$1 upload=$2 area=$3 code=$4 meaning=$5 line
    line=$(tail -n 1 "$QUILLBOX_LOG")
    local stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}'
    local quoted_upload=${upload//\\/\\\\}
    local value='("([^"]|"")*"|[^ "]+)'
    line=${line%%; to list it again: *}
    if ! [[ $line =~ ^$stamp\ node=$node\ upload=$quoted_upload\ host=$value\ caller=$value\ file_id=[a-z-]+\ area=$area\ exit=$code\ kept=$value\ quillbox=$value\ $meaning ]]; then
        echo "log line: $line"
        echo "expected: node=$node upload=$upload area=$area exit=$code $meaning"
        return 1
    fi
}

# The kept set the last log line names, or - when nothing was kept.
logged_kept_set() {
    local line
    line=$(tail -n 1 "$QUILLBOX_LOG")
    line=${line#* kept=}
    printf '%s\n' "${line%% *}"
}
