# shellcheck shell=bash
# What the Windows suites share: Wine started so that it holds none of bats' descriptors, the
# check that the programs under test really run, and the board's file-area list.

# Bats reports through descriptor 3; nothing Wine starts, wineserver least of all, may keep it.
wine() {
    command wine "$@" 3>&-
}

# A first start brings Wine's background services up when they are not running yet. They keep
# every descriptor they were started with, and a pipe they hold never ends: a case's console or
# bats' own output. So they get none but /dev/null.
start_wine_services() {
    (
        for descriptor in /proc/"$BASHPID"/fd/*; do
            descriptor=${descriptor##*/}
            [ "$descriptor" -le 2 ] || eval "exec $descriptor>&-"
        done
        exec wine cmd /c exit
    ) </dev/null >/dev/null 2>&1
}

# Whether Wine really runs the given QUILLBOX.EXE. Wine without its 32-bit part prints "it
# looks like wine32 is missing" and exits 0 without running a 32-bit program, which would pass
# for a run that went through, so every suite rests on this check first. Run with no command
# line and no node id, from a folder of its own, QuillBox prints its usage message and the
# closing banner and exits 2.
quillbox_really_runs() {
    local program=$1 folder console status
    folder=$(mktemp -d "${BATS_FILE_TMPDIR:-${TMPDIR:-/tmp}}/runs.XXXXXX")
    console=$folder/console
    (cd -- "$folder" && env -u WCNODEID wine "$program" </dev/null 2>"$folder/stderr" 3>&-) |
        cat >"$console"
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 2 ] || ! cmp -s -- "$console" <(printf '%s\r\n\r\n%s\r\n' \
        'QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).' \
        'QuillBox! version 1.0'); then
        echo "$program did not run under Wine: exit code $status, console and errors:" >&2
        od -c -- "$console" >&2 || true
        cat -- "$folder/stderr" >&2 || true
        return 1
    fi
}

# The same for QBSTAGES.EXE: with no command at all it prints its usage and exits 2.
stages_really_run() {
    local program=$1 output status=0
    output=$(wine "$program" </dev/null 2>&1 3>&-) || status=$?
    if [ "$status" -ne 2 ] || [[ $output != "usage: QBSTAGES.EXE first "* ]]; then
        printf '%s did not run under Wine: exit code %s, output:\n%s\n' \
            "$program" "$status" "$output" >&2
        return 1
    fi
}

# One FILEAREA.DAT record per path: the length byte at offset 31, the path behind it, and a
# non-zero filler everywhere else.
area_list() {
    local path
    for path in "$@"; do
        head -c 31 /dev/zero | tr '\0' '\356'
        printf "\\$(printf '%03o' "${#path}")%s" "$path"
        head -c $((303 - 32 - ${#path})) /dev/zero | tr '\0' '\356'
    done
}
