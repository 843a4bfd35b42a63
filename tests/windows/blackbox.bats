#!/usr/bin/env bats
# The Windows program under Wine, run the whole way a board runs it: each case gets a drive
# letter of its own, QUILBX1.BAT starts QUILLBOX.EXE, the interpreter is Wine's own cmd.exe
# (found through the ComSpec that Wine sets) and it runs a real QUILBX2.BAT, which records the
# words it was given and the hand-off file as it found it. Only what an outsider sees is
# checked: the console bytes, the exit code seen from here, what the second stage got and the
# files left behind. The console is read through a pipe; a terminal would make Wine convert
# code pages.
#
# QUILLBOX_EXE and QUILLBOX_FILE_HOLDER are the built programs. WINEPREFIX must name a prefix
# of the build's own: a drive letter is mapped in it.

load quillbox_runs

readonly letter=q:
readonly closing=$'\r\nQuillBox! version 1.0\r\n'
readonly no_batch=$'ERROR: Unable to open QUILBX2.BAT\r\n'
readonly upload='C:\FILES\UPLOADS\NEWGAME.ZIP'
readonly hand_off=$'NEWGAME.ZIP  Space Blaster\r\n'

setup_file() {
    if [ -z "${QUILLBOX_EXE:-}" ] || [ -z "${QUILLBOX_FILE_HOLDER:-}" ] ||
        [ -z "${WINEPREFIX:-}" ]; then
        echo "QUILLBOX_EXE, QUILLBOX_FILE_HOLDER and WINEPREFIX must be set" >&2
        return 1
    fi
    export WINEDEBUG=-all
    start_wine_services
    quillbox_really_runs "$QUILLBOX_EXE"
}

teardown_file() {
    rm -f -- "$WINEPREFIX/dosdevices/$letter"
}

# A DOOR.SYS with the caller name as line 10.
door_sys() {
    printf '%s\r\n' COM1: 38400 8 1 19200 Y Y Y Y "$1" 'ANYTOWN, USA'
}

setup() {
    drive=$BATS_TEST_TMPDIR/drive
    node=$drive/WC30/WCWORK/NODE3
    records=$drive/RECORDS
    mkdir -p -- "$node" "$records"
    ln -sfn -- "$drive" "$WINEPREFIX/dosdevices/$letter"
    cp -- "$QUILLBOX_EXE" "$drive/QUILLBOX.EXE"
    cp -- "$BATS_TEST_DIRNAME/QUILBX1.BAT" "$BATS_TEST_DIRNAME/QUILBX2.BAT" "$drive/"
    prepare_node 'JOHN DOE'
}

# Node 3 for an upload to area 2 with a one-line FILE_ID.DIZ.
prepare_node() {
    # shellcheck disable=SC1003
    area_list 'C:\FILES\OTHER\' 'C:\FILES\UPLOADS\' >"$node/FILEAREA.DAT"
    door_sys "$1" >"$node/DOOR.SYS"
    printf 'Space Blaster\r\n' >"$node/FILE_ID.DIZ"
}

# Runs QUILBX1.BAT with the given words from the drive's root directory, as the board would,
# with node 3's id in the environment. The console lands in $BATS_TEST_TMPDIR/console, the exit
# code in $status.
run_board() {
    (cd -- "$drive" && WCNODEID=3 wine cmd /c QUILBX1.BAT "$@" </dev/null \
        2>"$BATS_TEST_TMPDIR/stderr") | cat >"$BATS_TEST_TMPDIR/console"
    status=${PIPESTATUS[0]}
}

# Compares a file with the expected bytes and shows both on a difference.
bytes_equal() {
    local file=$1 expected=$2
    if ! cmp -s -- "$file" <(printf '%s' "$expected"); then
        echo "$file holds:"
        od -c -- "$file" || true
        echo "expected:"
        printf '%s' "$expected" | od -c
        return 1
    fi
}

# The node holds only 8.3 names, so ls's listing is safe to read.
node_files() {
    # shellcheck disable=SC2012
    (cd -- "$node" && ls -A | tr '\n' ' ')
}

expect_run() {
    local console=$1 exit_code=$2 files_left=$3
    bytes_equal "$BATS_TEST_TMPDIR/console" "$console"
    [ "$status" -eq "$exit_code" ] || {
        echo "exit code $status, expected $exit_code"
        return 1
    }
    [ "$(node_files)" = "$files_left" ] || {
        echo "node holds: $(node_files); expected: $files_left"
        return 1
    }
}

# Starts the file holder on a DOS path and waits until it holds the file.
hold() {
    mkfifo -- "$BATS_TEST_TMPDIR/release"
    wine "$QUILLBOX_FILE_HOLDER" "$1" <"$BATS_TEST_TMPDIR/release" >"$BATS_TEST_TMPDIR/holder" &
    holder=$!
    exec 7>"$BATS_TEST_TMPDIR/release"
    for _ in $(seq 300); do
        cmp -s -n 6 -- "$BATS_TEST_TMPDIR/holder" <(printf 'held\r\n') && return 0
        sleep 0.1
    done
    echo "the holder never held $1"
    return 1
}

# Lets the holder go; it then writes what its file held, read through its own handle.
release() {
    echo >&7
    exec 7>&-
    wait "$holder"
}

@test "a whole upload reaches QUILBX2.BAT and leaves only DOOR.SYS" {
    printf 'SPACE BLASTER\r\nShoot everything\r\n' >"$node/FILE_ID.DIZ"
    printf 'Space Blaster deluxe\r\n' >"$node/DESC.SDI"
    run_board "$upload"
    expect_run "$closing" 0 "DOOR.SYS "
    bytes_equal "$records/ARGS.TXT" $'[2] [/E] [JOHN] [DOE] [] []\r\n'
    bytes_equal "$records/QUILLBOX.TMP" \
        $'NEWGAME.ZIP  Space Blaster deluxe\r\n             ---\r\n             SPACE BLASTER\r\n             Shoot everything\r\n'
}

@test "a caller name holding a character cmd.exe reads as syntax never reaches it" {
    local names=('JOHN < PWNED' 'JOHN > PWNED' 'JOHN | copy NUL PWNED' 'JOHN & copy NUL PWNED'
        'JOHN DOE^' 'JOHN %PATH%' 'JOHN "DOE'
        # cmd.exe ends a command at a line break, so what follows one would be a command of its
        # own; a CR right after an LF that ended no line is part of the name.
        $'JOHN\ncopy NUL PWNED' $'JOHN\n\rcopy NUL PWNED')
    local name
    for name in "${names[@]}"; do
        echo "caller name: $name"
        prepare_node "$name"
        run_board "$upload"
        expect_run "$no_batch$closing" 2 "DOOR.SYS "
        [ ! -e "$records/ARGS.TXT" ]
        [ -z "$(find "$drive" -iname PWNED)" ]
    done
}

# Wine shows a directory link as one (a reparse point) and a file link as the file it names,
# so the links here are directory links, made on the Linux side of the drive.
@test "a node directory reached through a directory link is never used" {
    local elsewhere=$drive/ELSEWHERE
    local links=(WC30/WCWORK/NODE3 WC30/WCWORK WC30)
    local link
    for link in "${links[@]}"; do
        echo "link: $link"
        rm -rf -- "$drive/WC30" "$elsewhere"
        mkdir -p -- "$node"
        prepare_node 'JOHN DOE'
        mv -- "$drive/$link" "$elsewhere"
        ln -s -- ELSEWHERE "$drive/$link"
        run_board "$upload"
        bytes_equal "$BATS_TEST_TMPDIR/console" \
            $'ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\FILEAREA.DAT\r\n'"$closing"
        [ "$status" -eq 2 ]
        [ -n "$(find "$elsewhere" -name FILE_ID.DIZ)" ]
        [ -n "$(find "$elsewhere" -name FILEAREA.DAT)" ]
        [ -z "$(find "$drive" -name QUILLBOX.TMP)" ]
        [ ! -e "$records/ARGS.TXT" ]
    done
}

# The clean-up deletes work files that are links, as links: Wine reaches the directory a link
# names whichever way it is asked to delete, so there the link is left, and so is its target,
# even when that is empty.
@test "a description file that is a directory link counts as absent and its target stays" {
    mkdir -- "$drive/TARGET"
    rm -- "$node/FILE_ID.DIZ"
    ln -s -- ../../../TARGET "$node/FILE_ID.DIZ"
    printf 'Space Blaster\r\n' >"$node/DESC.SDI"
    run_board "$upload"
    expect_run "$closing" 0 "DOOR.SYS FILE_ID.DIZ "
    bytes_equal "$records/QUILLBOX.TMP" "$hand_off"
    [ -d "$drive/TARGET" ]
}

@test "a directory link in place of QUILLBOX.TMP stops stage 500 and its target stays" {
    mkdir -- "$drive/TARGET"
    ln -s -- ../../../TARGET "$node/QUILLBOX.TMP"
    run_board "$upload"
    expect_run $'Error 75 (Path/File access error) in line 500 \r\n'"$closing" 255 \
        "DOOR.SYS QUILLBOX.TMP "
    [ -d "$drive/TARGET" ]
    [ -z "$(ls -A -- "$drive/TARGET")" ]
    [ ! -e "$records/ARGS.TXT" ]
}

@test "other punctuation in a caller name reaches the batch as words" {
    prepare_node "J. O'BRIEN-SMITH (3RD) ESQ!"
    run_board "$upload"
    expect_run "$closing" 0 "DOOR.SYS "
    bytes_equal "$records/ARGS.TXT" $'[2] [X] [J.] [O\'BRIEN-SMITH] [(3RD)] [ESQ!]\r\n'
}

@test "a QUILLBOX.TMP held by another program stops stage 500 and stays as it was" {
    printf 'earlier hand-off\r\n' >"$node/QUILLBOX.TMP"
    hold 'Q:\WC30\WCWORK\NODE3\QUILLBOX.TMP'
    run_board "$upload"
    release
    expect_run $'Error 70 (Permission denied) in line 500 \r\n'"$closing" 255 \
        "DOOR.SYS QUILLBOX.TMP "
    bytes_equal "$BATS_TEST_TMPDIR/holder" $'held\r\nearlier hand-off\r\n'
    [ ! -e "$records/ARGS.TXT" ]
}

@test "a DESC.SDI held by another program counts as absent and stays as it was" {
    printf 'Held description\r\n' >"$node/DESC.SDI"
    hold 'Q:\WC30\WCWORK\NODE3\DESC.SDI'
    run_board "$upload"
    release
    expect_run "$closing" 0 "DESC.SDI DOOR.SYS "
    bytes_equal "$records/QUILLBOX.TMP" "$hand_off"
    bytes_equal "$BATS_TEST_TMPDIR/holder" $'held\r\nHeld description\r\n'
}

@test "a read-only QUILLBOX.TMP is neither emptied nor deleted" {
    printf 'earlier hand-off\r\n' >"$node/QUILLBOX.TMP"
    chmod a-w -- "$node/QUILLBOX.TMP"
    run_board "$upload"
    expect_run $'Error 75 (Path/File access error) in line 500 \r\n'"$closing" 255 \
        "DOOR.SYS QUILLBOX.TMP "
    bytes_equal "$node/QUILLBOX.TMP" $'earlier hand-off\r\n'
}

@test "without QUILBX2.BAT the run still ends with exit code 0" {
    rm -- "$drive/QUILBX2.BAT"
    run_board "$upload"
    expect_run "$closing" 0 "DOOR.SYS "
    grep -q QUILBX2 "$BATS_TEST_TMPDIR/stderr"
}

@test "exit codes 1 and 2 reach the board" {
    rm -- "$node/FILE_ID.DIZ"
    run_board "$upload"
    expect_run $'Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n'"$closing" 1 \
        "DOOR.SYS "

    run_board
    expect_run $'QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n'"$closing" \
        2 "DOOR.SYS "
}
