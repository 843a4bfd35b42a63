#!/usr/bin/env bats
# DOOR.SYS files in the shapes other board programs write them (tests/scripts/fixtures/door-sys:
# the common 52-line form, 31-line ones, DOS and Unix line ends, an end-of-file mark, callers'
# names with blanks, apostrophes, code page 437 letters, 120 characters, none at all), each put
# through the whole chain, as the node's DOOR.SYS or as the board's drop file QUILLBOX_DOOR_SYS
# names: the upload ends listed and credited to the caller of line 10, or refused, saying why.

# DOS paths end in a backslash inside single quotes (SC1003); status, output and stderr are set
# by bats' run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2154

load helpers

setup() {
    setup_board
    make_node 1
    export WCNODEID=1
}

# The caller as the log line spells it: quoted when it holds a blank or nothing.
logged_caller() {
    # Bytes, not characters: a code page 437 name is no UTF-8.
    local LC_ALL=C line
    line=$(tail -n 1 "$QUILLBOX_LOG")
    [[ $line =~ \ caller=(\"([^\"]|\"\")*\"|[^ \"]+)\  ]] || return 1
    printf '%s\n' "${BASH_REMATCH[1]}"
}

@test "peer-written DOOR.SYS files, in the node or named by QUILLBOX_DOOR_SYS, end listed for their caller or refused saying why" {
    local corpus=$BATS_TEST_DIRNAME/fixtures/door-sys row fixture way code caller reason
    export SEEN=$BATS_TEST_TMPDIR/second-stage-caller
    # What the second stage was given after the area and the edit flag: the caller, as QuillBox
    # passes it on.
    # shellcheck disable=SC2016 # the spy's own text, expanded when it runs
    spy_second_stage 'printf "%s" "${*:3}" >"$SEEN"'
    # fixture | node (the node's DOOR.SYS) or board (QUILLBOX_DOOR_SYS) | exit code | the caller,
    # as printf's %b takes it (- when the run could not read it) | for a refusal, what the first
    # stage says
    local -a rows=(
        'full-52|node|0|JOHN SMITH|'
        'full-52|board|0|JOHN SMITH|'
        'short-31|node|0|JANE ROE|'
        'short-31-eof-marker|node|0|OTTO OLDBOARD|'
        'eof-marker|node|0|EDNA EOF|'
        'eof-marker|board|0|EDNA EOF|'
        'full-52-lf|node|5|-|DOOR.SYS has Unix line ends (LF without CR)'
        'full-52-lf|board|0|LINUS UNIX|'
        'lf-after-ten|node|0|TESSA TAIL|'
        'blanks-in-name|node|0|MARY ANN VAN DER BERG|'
        'apostrophe|node|0|PATRICK O'"'"'BRIEN|'
        'apostrophe|board|0|PATRICK O'"'"'BRIEN|'
        'cp437-name|node|0|JOS\x90 M\x9aLLER|'
        'with-alias|node|0|ANNA ALIAS|'
        'empty-name|node|0||'
        "name-of-120|node|5|$(printf 'J%.0s' $(seq 120))|(120 characters) would be 132 characters, more than the 124 DOS holds"
        'angle-bracket|board|5|JOHN <SYSOP>|BOARD.SYS holds <, which QuillBox refuses'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r fixture way code caller reason <<<"$row"
        caller=$(printf '%b' "$caller")
        echo "case: $fixture through the $way"
        new_file_list
        rm -f "$SEEN" "$node_dir/DOOR.SYS"
        unset QUILLBOX_DOOR_SYS
        if [ "$way" = node ]; then
            cp "$corpus/$fixture.sys" "$node_dir/DOOR.SYS"
        else
            cp "$corpus/$fixture.sys" "$BATS_TEST_TMPDIR/BOARD.SYS"
            export QUILLBOX_DOOR_SYS=$BATS_TEST_TMPDIR/BOARD.SYS
        fi
        make_upload zip "GAME.ZIP" FILE_ID.DIZ "A game\r\n"
        first_stage 'C:\FILES\UPLOADS\GAME.ZIP' "$upload_file"
        assert_status "$code"
        local spelled="\"$caller\""
        [[ $caller != *' '* && -n $caller ]] && spelled=$caller
        [ "$(logged_caller)" = "$spelled" ] || {
            echo "logged caller $(logged_caller), expected $spelled"
            return 1
        }
        if [ "$code" -eq 0 ]; then
            expect_listed GAME.ZIP 'A game'
            [ "$(cat "$SEEN")" = "$caller" ]
        else
            assert_said "$reason"
            [ ! -e "$SEEN" ]
            [[ $(tail -n 1 "$QUILLBOX_LOG") == *" exit=5 kept="*" refused, QuillBox not run: "*"$reason"* ]]
            [[ $stderr != *'to list it again'* ]]
        fi
        assert_file_list
        # The drop file is the board's, left as it wrote it.
        if [ "$way" = node ]; then
            cmp "$corpus/$fixture.sys" "$node_dir/DOOR.SYS"
        else
            cmp "$corpus/$fixture.sys" "$QUILLBOX_DOOR_SYS"
        fi
    done
}
