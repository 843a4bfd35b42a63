#!/usr/bin/env bash
# The first stage for a Linux board: the board runs this right after a caller's upload. It
# prepares the node work directory, runs QuillBox and says what became of the upload, in one
# log line and in its exit code. `quilbx1.sh --help` tells how to use it.
#
# QuillBox itself trusts its node work directory and deletes its work files at the end of
# every run, whatever happened. So everything that can be checked is checked here first, and
# every file QuillBox needs is put into the node fresh before each run.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=node-files.sh
source "$script_dir/node-files.sh"

# This script's own exit codes; QuillBox's are 0, 1, 2 and 255.
readonly stopped_before_run=3 second_stage_failed=4
# The largest FILE_ID.DIZ taken from an upload. QuillBox reads at most 15 lines of it, and a
# caller's archive must not be able to fill the disk.
readonly largest_file_id=65536
readonly record_size=303

usage() {
    cat <<'EOF'
usage: quilbx1.sh DOS-PATH [HOST-PATH-OF-UPLOAD]
       quilbx1.sh --help

Prepares the node work directory for one upload, runs QuillBox on it and reports the outcome.

  DOS-PATH             the upload as FILEAREA.DAT and QuillBox know it, an 8.3 name with
                       backslashes: 'C:\FILES\UPLOADS\NEWGAME.ZIP' (quoted for the shell)
  HOST-PATH-OF-UPLOAD  the same file on this machine; its FILE_ID.DIZ is taken out with
                       bsdtar. Without it, DESC.SDI alone describes the upload.

Environment:
  WCNODEID           the node id, letters and digits (required: there is no default node)
  QUILLBOX_DRIVE     the host directory that stands for the board's drive (default /srv/bbs)
  QUILLBOX_FILEAREA  the board's master FILEAREA.DAT, copied into the node before every run;
                     without it the node must hold a FILEAREA.DAT already
  COMSPEC            the interpreter QuillBox starts for the second stage
                     (default: command-interpreter next to this script)
  QUILLBOX           the program (default: quillbox next to this script, else the checkout's
                     build/quillbox, else quillbox on PATH)
  QUILLBOX_LOG       a file that gets one line per upload (it always goes to standard error)

Exit codes:
  0    listed: the second stage took the upload
  1    not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node
  2    not listed: QuillBox stopped on a setup problem (its message says which)
  255  not listed: QuillBox failed (its message names the error and the stage)
  3    not listed: this script stopped before running QuillBox (its message says why)
  4    not listed: QuillBox ran, but the second stage failed or did not report back
EOF
}

log_file=
node_id=${WCNODEID:-}
upload=-
area=-
file_id=not-looked-for

# Ends the run: one log line (time, node, upload, where FILE_ID.DIZ came from, area, exit
# code and what it means) to standard error and to QUILLBOX_LOG, then the exit code.
finish() {
    local code=$1 meaning=$2 line
    line="$(date '+%Y-%m-%dT%H:%M:%S%z') node=${node_id:--} upload=$upload"
    line+=" file_id=$file_id area=$area exit=$code $meaning"
    # Whatever a caller or a misconfiguration put into these values stays on one line.
    line=${line//[[:cntrl:]]/?}
    printf 'quilbx1: %s\n' "$line" >&2
    if [ -n "$log_file" ]; then
        # Two nodes may finish at the same moment; the lock keeps their lines whole.
        { flock 9 && printf '%s\n' "$line" >&9; } 9>>"$log_file" ||
            printf 'quilbx1: could not write to QUILLBOX_LOG=%s\n' "$log_file" >&2
    fi
    exit "$code"
}

# Stops before QuillBox runs: the reason, then lines that say what to do about it.
stop() {
    local reason=$1 hint
    shift
    printf 'quilbx1: %s\n' "$reason" >&2
    for hint in "$@"; do
        printf 'quilbx1:   %s\n' "$hint" >&2
    done
    finish "$stopped_before_run" "not listed, QuillBox not run: $reason"
}

note() {
    printf 'quilbx1: %s\n' "$1" >&2
}

# The text QuillBox reads from a file: NUL bytes dropped, nothing from the first 0x1A on.
dos_text() {
    tr -d '\000' <"$1" | LC_ALL=C sed -z 's/\x1a.*//'
}

# True when the file holds an LF that no CR stands in front of. QuillBox ends lines at CR
# only, so to it such a file is one long line with LF bytes inside.
has_unix_line_ends() {
    [ "$(dos_text "$1" | LC_ALL=C sed -z 's/\r\n//g' | tr -cd '\n' | wc -c)" -gt 0 ]
}

# The number of lines QuillBox can read from a file with DOS line ends.
text_line_count() {
    dos_text "$1" | LC_ALL=C sed -z 's/\r\n/\r/g' | LC_ALL=C awk 'BEGIN { RS = "\r" } END { print NR }'
}

is_shell() {
    local real shell
    real=$(readlink -f -- "$1")
    case ${real##*/} in
        sh | bash | rbash | dash | zsh | ksh | ksh93 | mksh | pdksh | posh | yash | csh | tcsh | fish | busybox)
            return 0
            ;;
    esac
    [ -r /etc/shells ] || return 1
    while IFS= read -r shell; do
        [[ $shell == /* ]] || continue
        [ "$(readlink -f -- "$shell")" = "$real" ] && return 0
    done </etc/shells
    return 1
}

find_program() {
    if [ -n "${QUILLBOX:-}" ]; then
        printf '%s\n' "$QUILLBOX"
    elif [ -x "$script_dir/quillbox" ]; then
        printf '%s\n' "$script_dir/quillbox"
    elif [ -f "$script_dir/../../CMakeLists.txt" ] && [ -x "$script_dir/../../build/quillbox" ]; then
        printf '%s\n' "$script_dir/../../build/quillbox"
    else
        command -v quillbox
    fi
}

for argument in "$@"; do
    case $argument in
        -h | --help)
            usage
            exit 0
            ;;
    esac
done

if [ -n "${QUILLBOX_LOG:-}" ]; then
    if ! : 2>/dev/null >>"$QUILLBOX_LOG"; then
        stop "cannot append to QUILLBOX_LOG=$QUILLBOX_LOG" "make its directory and let this user write the file"
    fi
    log_file=$QUILLBOX_LOG
fi

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
    usage >&2
    stop "expected DOS-PATH [HOST-PATH-OF-UPLOAD], got $# arguments"
fi
upload=$1
host_upload=${2:-}

# The checks on the upload path stop what QuillBox would take quietly: it upper-cases the
# path, takes its last 12 characters for the file name and everything before for the
# directory, so a host path, a long name or an option never matches an area and costs the
# node its work files.
case $upload in
    -*) stop "unknown option $upload (see --help)" ;;
    */*) stop "the upload path $upload holds a slash" "give the upload's DOS path, with backslashes and quoted: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'" ;;
    *\\*) ;;
    *) stop "the upload path $upload has no directory" "give the upload's full DOS path: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'" ;;
esac
if [[ $upload == *[[:cntrl:]]* ]]; then
    stop "the upload path holds a control character"
fi
dos_character="[A-Za-z0-9_!#\$%&'()@^{}~-]"
upload_name=${upload##*\\}
if ! [[ $upload_name =~ ^$dos_character{1,8}(\.$dos_character{1,3})?$ ]]; then
    stop "the upload's file name $upload_name is not a DOS 8.3 name" "QuillBox keeps the last 12 characters of the path as the name; have the board give 8.3 names"
fi

if [ -z "$node_id" ]; then
    stop "WCNODEID is not set" "the board must give each node's first stage its node id, for example WCNODEID=2; there is no default node"
fi
if ! valid_node_id "$node_id"; then
    stop "WCNODEID=$node_id is not a node id" "a node id is letters and digits, as in NODE2"
fi

drive=${QUILLBOX_DRIVE:-/srv/bbs}
if [[ $drive != /* ]] || [ ! -d "$drive" ]; then
    stop "QUILLBOX_DRIVE=$drive is not an absolute path of a directory" "set it to the host directory that stands for the board's drive"
fi
export QUILLBOX_DRIVE=$drive

if ! node_dir=$(node_work_directory "$drive" "$node_id"); then
    stop "no node work directory \\WC30\\WCWORK\\NODE$node_id under $drive" \
        "each name is matched ignoring letter case; none of them may be a symbolic link"
fi

# A FILE_ID.DIZ already in the node is left from an earlier run that failed; taken for this
# upload's, it would list this upload with another one's description.
if ! discard_work_file "$node_dir" FILE_ID.DIZ; then
    stop "cannot delete the FILE_ID.DIZ left in $node_dir from an earlier run"
fi
file_id=none

# DOOR.SYS is the board's: it is checked, never changed.
if ! door_sys=$(dos_name "$node_dir" DOOR.SYS); then
    stop "no DOOR.SYS in $node_dir" "the board writes DOOR.SYS into the node work directory before it runs the first stage"
fi
if [ ! -f "$door_sys" ] || [ -L "$door_sys" ] || [ ! -r "$door_sys" ]; then
    stop "$door_sys is not a readable regular file"
fi
if has_unix_line_ends "$door_sys"; then
    stop "$door_sys has Unix line ends (LF without CR)" \
        "QuillBox would read it as one single line and stop with 'Error 62 (Input past end of file) in line 210'" \
        "(210 is QuillBox's stage that reads DOOR.SYS, not a line of the file)" \
        "have the board write DOOR.SYS with DOS line ends (CR LF); this script does not change it"
fi
door_lines=$(text_line_count "$door_sys")
if [ "$door_lines" -lt 10 ]; then
    stop "$door_sys has $door_lines lines; QuillBox takes the caller's name from line 10"
fi

# DESC.SDI is the board's too, and optional.
if desc_sdi=$(dos_name "$node_dir" DESC.SDI); then
    if [ ! -f "$desc_sdi" ] || [ -L "$desc_sdi" ]; then
        stop "$desc_sdi is not a regular file"
    fi
    if has_unix_line_ends "$desc_sdi"; then
        stop "$desc_sdi has Unix line ends (LF without CR)" \
            "QuillBox would list the LF bytes as part of the description" \
            "have the board write DESC.SDI with DOS line ends (CR LF); this script does not change it"
    fi
fi

# QuillBox starts COMSPEC with the two arguments /C and the command text, and does not look
# at how it ends. A shell takes /C for a script to run, fails, and the upload is lost while
# QuillBox reports success.
comspec=${COMSPEC:-$script_dir/command-interpreter}
if [[ $comspec != */* ]] || [ ! -f "$comspec" ] || [ ! -x "$comspec" ]; then
    stop "COMSPEC=$comspec is not the path of an executable file" "QuillBox starts it directly, without a PATH search; leave COMSPEC unset to use command-interpreter"
fi
if is_shell "$comspec"; then
    stop "COMSPEC=$comspec is a shell, which would take QuillBox's /C for a script and run no second stage" \
        "leave COMSPEC unset, or set it to $script_dir/command-interpreter"
fi
export COMSPEC=$comspec

if [ -n "${QUILLBOX:-}" ] && [ ! -x "$QUILLBOX" ]; then
    stop "QUILLBOX=$QUILLBOX is not an executable program"
fi
if ! quillbox=$(find_program); then
    stop "QuillBox is not installed: no quillbox next to $0 or on PATH" "install the quillbox package, or set QUILLBOX to the program"
fi

if [ -n "$host_upload" ]; then
    if [ ! -f "$host_upload" ] || [ ! -r "$host_upload" ]; then
        stop "the upload $host_upload is not a readable file"
    fi
    if ! command -v bsdtar >/dev/null; then
        stop "bsdtar is not installed; it takes FILE_ID.DIZ out of uploads" "install the Debian package libarchive-tools"
    fi
fi

master_list=${QUILLBOX_FILEAREA:-}
if [ -n "$master_list" ]; then
    if [ ! -f "$master_list" ] || [ ! -r "$master_list" ]; then
        stop "QUILLBOX_FILEAREA=$master_list is not a readable file"
    fi
    master_size=$(wc -c <"$master_list")
    if [ "$master_size" -eq 0 ] || [ $((master_size % record_size)) -ne 0 ]; then
        stop "QUILLBOX_FILEAREA=$master_list is $master_size bytes, not a whole number of $record_size-byte records" \
            "it must be the board's FILEAREA.DAT; make-filearea makes one from a list of area directories"
    fi
elif ! dos_name "$node_dir" FILEAREA.DAT >/dev/null; then
    stop "no FILEAREA.DAT in $node_dir, and QUILLBOX_FILEAREA is not set" \
        "set QUILLBOX_FILEAREA to the board's master FILEAREA.DAT: QuillBox deletes the node's copy" \
        "at the end of every run, and this script puts a fresh one there before each run"
fi

# Everything is checked; from here on only the node work directory is written to, each file
# under a temporary name first, so that QuillBox never sees half a file.
temporaries=()
temporary=
# shellcheck disable=SC2317 # run by the EXIT trap
clean_up() {
    if [ "${#temporaries[@]}" -gt 0 ]; then
        rm -rf -- "${temporaries[@]}"
    fi
}
trap clean_up EXIT

# Sets temporary to a new empty file in the node work directory, deleted on exit unless it
# has been renamed into place by then.
node_temporary() {
    temporary=$(mktemp "$node_dir/.quilbx1.$1.XXXXXX") || stop "cannot write into $node_dir"
    temporaries+=("$temporary")
}

if [ -n "$master_list" ]; then
    node_temporary FILEAREA
    fresh_list=$temporary
    if ! cp -- "$master_list" "$fresh_list" || ! discard_work_file "$node_dir" FILEAREA.DAT ||
        ! mv -f -- "$fresh_list" "$node_dir/FILEAREA.DAT"; then
        stop "cannot put a fresh FILEAREA.DAT into $node_dir"
    fi
fi

# Takes the upload's own FILE_ID.DIZ into the node work directory: only a regular member
# named FILE_ID.DIZ in any letter case at the top of the archive, at most 64 KiB, written
# from bsdtar's standard output, so no name or link inside the archive decides where
# anything lands. What the upload does not offer is noted; DESC.SDI may still describe it.
take_file_id() {
    local names member listing line taken converted copied_size
    if ! names=$(bsdtar -tf "$host_upload" 2>/dev/null); then
        file_id=unreadable
        note "bsdtar cannot read $host_upload as an archive: no FILE_ID.DIZ taken"
        return
    fi
    if ! member=$(printf '%s\n' "$names" | LC_ALL=C grep -m 1 -ixE '(\./)?FILE_ID\.DIZ'); then
        note "the upload holds no FILE_ID.DIZ"
        return
    fi
    # Every entry of that name must be a regular file: a link's text is no description.
    if ! listing=$(bsdtar -tvf "$host_upload" -- "$member" 2>/dev/null) || [ -z "$listing" ]; then
        file_id=unreadable
        note "bsdtar cannot list $member in $host_upload: no FILE_ID.DIZ taken"
        return
    fi
    while IFS= read -r line; do
        if [[ $line != -* ]]; then
            file_id=not-regular
            note "$member in the upload is not a regular file: not taken"
            return
        fi
    done <<<"$listing"
    node_temporary FILE_ID
    taken=$temporary
    if ! bsdtar -xOqf "$host_upload" -- "$member" 2>/dev/null | head -c "$((largest_file_id + 1))" >"$taken"; then
        copied_size=$(wc -c <"$taken")
        if [ "$copied_size" -le "$largest_file_id" ]; then
            file_id=unreadable
            note "bsdtar could not take $member out of the upload: not taken"
            return
        fi
    fi
    if [ "$(wc -c <"$taken")" -gt "$largest_file_id" ]; then
        file_id=too-large
        note "$member in the upload is larger than $largest_file_id bytes: not taken"
        return
    fi
    file_id=taken
    # Archives made on Unix hold FILE_ID.DIZ with LF line ends, which QuillBox would read as
    # one line; a file with DOS line ends stays byte for byte as it is.
    if has_unix_line_ends "$taken"; then
        node_temporary FILE_ID
        converted=$temporary
        tr -d '\000' <"$taken" | LC_ALL=C sed -z 's/\r\n/\n/g; s/\n/\r\n/g' >"$converted"
        taken=$converted
        file_id='taken-crlf'
    fi
    mv -f -- "$taken" "$node_dir/FILE_ID.DIZ" || stop "cannot write FILE_ID.DIZ into $node_dir"
}

if [ -n "$host_upload" ]; then
    take_file_id
else
    file_id=no-host-path
fi

# The interpreter writes the second stage's exit status and the area number here; QuillBox
# itself does not look at how the second stage ended.
report_dir=$(mktemp -d)
temporaries+=("$report_dir")
export QUILLBOX_SECOND_STAGE_STATUS=$report_dir/status

status=0
"$quillbox" "$upload" || status=$?

case $status in
    0)
        if ! read -r second_stage_status second_stage_area 2>/dev/null <"$QUILLBOX_SECOND_STAGE_STATUS"; then
            note "QuillBox ran COMSPEC=$COMSPEC, but no second stage reported back"
            note "  COMSPEC must be command-interpreter, or write the second stage's exit status to \$QUILLBOX_SECOND_STAGE_STATUS"
            finish "$second_stage_failed" "not listed: the second stage did not report back"
        fi
        [[ ${second_stage_area:-} =~ ^[0-9]+$ ]] && area=$second_stage_area
        if [ "$second_stage_status" != 0 ]; then
            finish "$second_stage_failed" "not listed: the second stage failed with exit code $second_stage_status (its message is above)"
        fi
        finish 0 "listed: the second stage took the upload"
        ;;
    1) finish 1 "not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node" ;;
    2) finish 2 "not listed: QuillBox stopped on a setup problem (its message is above)" ;;
    255) finish 255 "not listed: QuillBox failed (its message is above; the number after 'line' is its stage)" ;;
    *) finish "$status" "not listed: QuillBox ended with exit code $status" ;;
esac
