#!/usr/bin/env bats
# The interpreter stand-in command-interpreter and the sample second stage quilbx2.sh, started
# the way QuillBox starts them: the interpreter with /C and one command text.

# DOS paths end in a backslash inside single quotes (SC1003); every test runs in a subshell of
# its own, as bats means it to (SC2030, SC2031); status, output and stderr are set by bats'
# run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2030,SC2031,SC2154

load helpers

setup() {
    setup_board
    make_node 3
    export WCNODEID=3
    export QUILLBOX_SECOND_STAGE_STATUS=$BATS_TEST_TMPDIR/status
    dos_lines 'NEWGAME.ZIP  Star Trader' >"$node_dir/QUILLBOX.TMP"
}

interpreter() {
    run --separate-stderr "$scripts/command-interpreter" "$@"
}

@test "the caller name reaches the second stage as plain words: no shell, no globbing" {
    cd "$BATS_TEST_TMPDIR"
    # shellcheck disable=SC2016 # a caller name that looks like shell code, unexpanded
    interpreter /C 'QUILBX2 2 /E $(touch PWNED) `touch PWNED2` * ; &&'
    assert_status 0
    [ ! -e PWNED ] && [ ! -e PWNED2 ]
    [[ $output == *$'  [2]\n  [/E]\n  [$(touch]\n  [PWNED)]\n  [`touch]\n  [PWNED2`]\n  [*]\n  [;]\n  [&&]'* ]]
    [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '0 2' ]
}

@test "the interpreter refuses anything but /C and a QUILBX2 command, and reports the refusal" {
    refused() {
        rm -f "$QUILLBOX_SECOND_STAGE_STATUS"
        interpreter "$@"
        assert_status 1
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '1 -' ]
        [[ $output != *'Second stage'* ]]
    }
    refused
    refused /C
    refused /K 'QUILBX2 2 X JOHN'
    refused /C 'DEL *.*'
    refused /C ''
    refused /C 'QUILBX2 2 X' extra
    # Without the status file to write, a refusal is still an exit code 1.
    unset QUILLBOX_SECOND_STAGE_STATUS
    interpreter /C 'FORMAT C:'
    assert_status 1
}

@test "a failing second stage is reported with its exit code and the area" {
    QUILLBOX_FILE_LIST='' interpreter /C 'quilbx2.bat 7 X JOHN SMITH'
    assert_status 1
    assert_said 'QUILLBOX_FILE_LIST is not set'
    assert_said 'failed with exit code 1'
    [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '1 7' ]
}

@test "the second stage appends the hand-off file to the file list, one per area with {AREA}" {
    export QUILLBOX_FILE_LIST="$BATS_TEST_TMPDIR/AREA{AREA}.BBS"
    interpreter /C 'QUILBX2 2 X JOHN SMITH'
    assert_status 0
    interpreter /C 'QUILBX2 12 X JOHN SMITH'
    assert_status 0
    dos_lines 'OTHER.ZIP    Another game' >"$node_dir/QUILLBOX.TMP"
    interpreter /C 'QUILBX2 2 X JOHN SMITH'
    assert_status 0
    cmp "$BATS_TEST_TMPDIR/AREA2.BBS" <(dos_lines 'NEWGAME.ZIP  Star Trader' 'OTHER.ZIP    Another game')
    cmp "$BATS_TEST_TMPDIR/AREA12.BBS" <(dos_lines 'NEWGAME.ZIP  Star Trader')
}

@test "the second stage lists an upload once: a file name and blank that begin a line of the list already are reported, not appended" {
    # The name elsewhere in a line, or followed by more than a blank, is no entry of it.
    dos_lines 'OLDGAME.ZIP  Replaced by NEWGAME.ZIP ' 'NEWGAME.ZIP.OLD  The old one' >"$QUILLBOX_FILE_LIST"
    interpreter /C 'QUILBX2 2 X JOHN SMITH'
    assert_status 0
    [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '0 2' ]
    local listed=$BATS_TEST_TMPDIR/listed
    dos_lines 'OLDGAME.ZIP  Replaced by NEWGAME.ZIP ' 'NEWGAME.ZIP.OLD  The old one' 'NEWGAME.ZIP  Star Trader' >"$listed"
    cmp "$QUILLBOX_FILE_LIST" "$listed"

    rm "$QUILLBOX_SECOND_STAGE_STATUS"
    interpreter /C 'QUILBX2 2 X JOHN SMITH'
    assert_status 0
    [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '0 2 already-listed' ]
    [[ $output == *"NEWGAME.ZIP stands in $QUILLBOX_FILE_LIST already: not listed again"* ]]
    cmp "$QUILLBOX_FILE_LIST" "$listed"
}

@test "the second stage refuses arguments QuillBox never passes, before it lists anything" {
    rejects() {
        run --separate-stderr "$scripts/quilbx2.sh" "$@"
        assert_status 1
        assert_said "$1"
        [ ! -e "$QUILLBOX_FILE_LIST" ]
    }
    export QUILLBOX_FILE_LIST="$BATS_TEST_TMPDIR/AREA{AREA}.BBS"
    rejects 'expected an area number'
    rejects '../../etc' X JOHN
    rejects 2 /Q JOHN
}

@test "the second stage finds the node and the hand-off file in any letter case, and fails without them" {
    rm -rf "${drive:?}/WC30"
    make_node 3 'JOHN SMITH' wc30/WcWork/node3
    dos_lines 'LOWER.ZIP    Found anyway' >"$node_dir/quillbox.tmp"
    run --separate-stderr "$scripts/quilbx2.sh" 2 X JOHN SMITH
    assert_status 0
    cmp "$QUILLBOX_FILE_LIST" <(dos_lines 'LOWER.ZIP    Found anyway')

    rm "$node_dir/quillbox.tmp"
    run --separate-stderr "$scripts/quilbx2.sh" 2 X JOHN SMITH
    assert_status 1
    assert_said 'no hand-off file QUILLBOX.TMP in'
    WCNODEID=4 run --separate-stderr "$scripts/quilbx2.sh" 2 X JOHN SMITH
    assert_status 1
    assert_said 'no node work directory \WC30\WCWORK\NODE4'
    cmp "$QUILLBOX_FILE_LIST" <(dos_lines 'LOWER.ZIP    Found anyway')
}
