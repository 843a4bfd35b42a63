#!/usr/bin/env bats
# The interpreter stand-in command-interpreter and the sample second stage quilbx2.sh, started
# the way QuillBox starts them: the interpreter with /C and one command text.

# DOS paths end in a backslash inside single quotes (SC1003); every test runs in a subshell of
# its own, as bats means it to (SC2030, SC2031); status, output and stderr are set by bats'
# run, the board's names by helpers.bash through bats' load (SC2154); the second stages written
# here expand their own variables when they run (SC2016).
# shellcheck disable=SC1003,SC2016,SC2030,SC2031,SC2154

load helpers

setup() {
    setup_board
    make_node 3
    export WCNODEID=3
    export QUILLBOX_SECOND_STAGE_STATUS=$BATS_TEST_TMPDIR/status
    dos_lines 'NEWGAME.ZIP  Star Trader' >"$node_dir/QUILLBOX.TMP"
}

# As the first stage starts it for the entry point quilbx1.sh, whose quilbx2.sh it finds.
interpreter() {
    QUILLBOX_ENTRY_POINT=$scripts/quilbx1.sh run --separate-stderr "$interpreter_program" "$@"
}

@test "the caller name reaches the second stage as plain words: no shell, no globbing" {
    cd "$BATS_TEST_TMPDIR"
    # shellcheck disable=SC2016 # a caller name that looks like shell code, unexpanded
    QUILLBOX_SECOND_STAGE_DUMP=1 interpreter /C 'QUILBX2 2 /E $(touch PWNED) `touch PWNED2` * ; &&'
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

# --- command-interpreter, the program QuillBox is given as COMSPEC ------------------------------

# own_second_stage TEXT: a second stage of the sysop's own in a batch directory of its own: the
# text as a script, neither executable nor starting with #!, as a sysop may leave it.
own_second_stage() {
    export QUILLBOX_BATCH_DIR=$BATS_TEST_TMPDIR/own
    mkdir -p "$QUILLBOX_BATCH_DIR"
    printf '%s\n' "$1" >"$QUILLBOX_BATCH_DIR/quilbx2.sh"
}

@test "the interpreter takes QUILBX2 in any letter case, with .BAT or without, and nothing else" {
    own_second_stage 'printf "[%s]" "$@" >"$BATS_TEST_TMPDIR/args"'
    export BATS_TEST_TMPDIR
    local command
    for command in QUILBX2 quilbx2 Quilbx2 QUILBX2.BAT quilbx2.bat QuIlBx2.BaT; do
        rm -f "$BATS_TEST_TMPDIR/args" "$QUILLBOX_SECOND_STAGE_STATUS"
        interpreter /C "$command 2 X JOHN"
        assert_status 0
        [ "$(cat "$BATS_TEST_TMPDIR/args")" = '[2][X][JOHN]' ]
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '0 2' ]
    done
    for command in QUILBX QUILBX22 QUILBX2.BA QUILBX2.SH QUILBX2.EXE /QUILBX2 quilbx2.sh; do
        rm -f "$BATS_TEST_TMPDIR/args" "$QUILLBOX_SECOND_STAGE_STATUS"
        interpreter /C "$command 2 X JOHN"
        assert_status 1
        assert_said "command-interpreter: bad command or file name: $command"
        [ ! -e "$BATS_TEST_TMPDIR/args" ]
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '1 -' ]
    done
}

@test "the interpreter splits on blanks alone: a caller name keeps its tabs, quotes and backslashes, and runs of blanks part words once" {
    own_second_stage 'printf "[%s]" "$@" >"$BATS_TEST_TMPDIR/args"'
    export BATS_TEST_TMPDIR
    interpreter /C $'  QUILBX2   2 /E  "JOHN  Q"\tSMITH\\ JR  '
    assert_status 0
    [ "$(cat "$BATS_TEST_TMPDIR/args")" = $'[2][/E]["JOHN][Q"\tSMITH\\][JR]' ]
}

@test "the interpreter runs a sysop's own quilbx2.sh with bash, passing its exit status, and writes the report only when it wrote none" {
    local -a cases=(
        # the second stage's text | exit status | report
        'exit 0' 0 '0 7'
        'exit 7' 7 '7 7'
        'kill -TERM $$' 143 '143 7'
        '[[ -n $BASH_VERSION ]] && exit 5' 5 '5 7'
        'echo "3 7" >"$QUILLBOX_SECOND_STAGE_STATUS"; exit 0' 0 '3 7'
        'echo "0 7 already-listed" >"$QUILLBOX_SECOND_STAGE_STATUS"; exit 9' 9 '0 7 already-listed'
    )
    local row
    for ((row = 0; row < ${#cases[@]}; row += 3)); do
        own_second_stage "${cases[row]}"
        rm -f "$QUILLBOX_SECOND_STAGE_STATUS"
        interpreter /C 'QUILBX2 7 X JOHN SMITH'
        assert_status "${cases[row + 1]}"
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = "${cases[row + 2]}" ]
        if [ "${cases[row + 1]}" -ne 0 ]; then
            assert_said "the second stage $QUILLBOX_BATCH_DIR/quilbx2.sh failed with exit code ${cases[row + 1]}"
        fi
    done
}

@test "the interpreter refuses a batch directory without quilbx2.sh, reporting the area" {
    export QUILLBOX_BATCH_DIR=$BATS_TEST_TMPDIR/empty
    mkdir -p "$QUILLBOX_BATCH_DIR/quilbx2.sh.d"
    ln -s quilbx2.sh.d "$QUILLBOX_BATCH_DIR/quilbx2.sh"
    interpreter /C 'QUILBX2 4 X JOHN'
    assert_status 1
    assert_said "command-interpreter: $QUILLBOX_BATCH_DIR/quilbx2.sh not found"
    [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '1 4' ]
    [ ! -e "$QUILLBOX_FILE_LIST" ]
}

@test "the interpreter finds quilbx2.sh next to itself before the entry point's, as installed" {
    local installed=$BATS_TEST_TMPDIR/installed
    mkdir -p "$installed"
    cp "$interpreter_program" "$installed/command-interpreter"
    printf '%s\n' 'echo "beside the interpreter: $*"' >"$installed/quilbx2.sh"
    QUILLBOX_ENTRY_POINT=$scripts/quilbx1.sh run --separate-stderr "$installed/command-interpreter" /C 'QUILBX2 2 X JOHN'
    assert_status 0
    [ "$output" = 'beside the interpreter: 2 X JOHN' ]
    [ ! -e "$QUILLBOX_FILE_LIST" ]
}

@test "installed in lib/quillbox, the interpreter finds quilbx2.sh in its tree's share/quillbox/linux, entry point or none" {
    local root=$BATS_TEST_TMPDIR/root
    mkdir -p "$root/lib/quillbox" "$root/share/quillbox/linux"
    cp "$interpreter_program" "$root/lib/quillbox/command-interpreter"
    printf '%s\n' 'echo "in the tree: $*"' >"$root/share/quillbox/linux/quilbx2.sh"
    QUILLBOX_ENTRY_POINT=$scripts/quilbx1.sh run --separate-stderr "$root/lib/quillbox/command-interpreter" /C 'QUILBX2 2 X JOHN'
    assert_status 0
    [ "$output" = 'in the tree: 2 X JOHN' ]
    run --separate-stderr "$root/lib/quillbox/command-interpreter" /C 'QUILBX2 3 /E MARY'
    assert_status 0
    [ "$output" = 'in the tree: 3 /E MARY' ]
    [ ! -e "$QUILLBOX_FILE_LIST" ]
}

@test "the sample quilbx2.sh as shipped runs as the interpreter's own second stage, or as the stages program named, never through a shell; a changed copy runs with bash" {
    # A PATH whose bash and sh record that they ran, then do what the real ones do; a stages
    # program that records its start, then is the real one.
    local bin=$BATS_TEST_TMPDIR/bin shell
    mkdir -p "$bin"
    for shell in bash sh; do
        printf '#!%s\necho %s >>"%s"\nexec %s "$@"\n' "$(command -v bash)" "$shell" "$BATS_TEST_TMPDIR/shells" "$(command -v "$shell")" >"$bin/$shell"
        chmod +x "$bin/$shell"
    done
    printf '#!%s\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$(command -v bash)" "$BATS_TEST_TMPDIR/started" "$QUILLBOX_STAGES" >"$bin/other-stages"
    chmod +x "$bin/other-stages"
    # No stages program in the batch directory's tree: the sample itself would find none.
    export QUILLBOX_BATCH_DIR=$BATS_TEST_TMPDIR/batch
    mkdir -p "$QUILLBOX_BATCH_DIR"
    cp "$scripts/quilbx2.sh" "$QUILLBOX_BATCH_DIR/"

    local stages
    for stages in '' "$QUILLBOX_STAGES" "$bin/other-stages"; do
        new_file_list
        rm -f "$QUILLBOX_SECOND_STAGE_STATUS"
        QUILLBOX_STAGES=$stages PATH=$bin:$PATH interpreter /C 'QUILBX2 2 X JOHN SMITH'
        assert_status 0
        [ "$output" = "NEWGAME.ZIP appended to $QUILLBOX_FILE_LIST" ]
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = '0 2' ]
    done
    [ ! -e "$BATS_TEST_TMPDIR/shells" ]
    # Only the stages program that is not this build's was started.
    [ "$(cat "$BATS_TEST_TMPDIR/started")" = 'second 2 X JOHN SMITH' ]

    new_file_list
    printf '# changed\n' >>"$QUILLBOX_BATCH_DIR/quilbx2.sh"
    PATH=$bin:$PATH interpreter /C 'QUILBX2 2 X JOHN SMITH'
    assert_status 0
    [ "$output" = "NEWGAME.ZIP appended to $QUILLBOX_FILE_LIST" ]
    [ "$(cat "$BATS_TEST_TMPDIR/shells")" = bash ]
}
