#!/usr/bin/env bats
# Faults a board meets, each brought about with the real programs, and what must follow every
# one of them: the next upload on the same node is listed with its own description alone, and a
# retry line, where one is printed, lists the upload once, with its kept description and caller,
# run as printed in a fresh shell that holds only the settings a board always has.

# DOS paths end in a backslash inside single quotes (SC1003); every test runs in a subshell of
# its own, as bats means it to (SC2030, SC2031); status, output and stderr are set by bats'
# run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2030,SC2031,SC2154

load helpers

# The board's tree as installed, so that nothing but the path the retry line names tells a fresh
# shell where the programs are.
setup_file() {
    local installed=$BATS_FILE_TMPDIR/board/share/quillbox/linux
    mkdir -p "$installed"
    cp "$scripts/quilbx1.sh" "$scripts/quilbx2.sh" "$interpreter_program" "$QUILLBOX" \
        "$QUILLBOX_STAGES" "$installed/"
}

setup() {
    setup_board
    entry_point=$BATS_FILE_TMPDIR/board/share/quillbox/linux/quilbx1.sh
    kept_sets=$drive/WC30/WCWORK/QBKEPT
    make_node 1
    export WCNODEID=1
}

# The first stage as the board starts it, from where the board installed it.
upload() {
    run --separate-stderr "$entry_point" "$@"
}

# The line the last run reported: the log's last line, or, when the run could not write the log,
# the one it gave standard error instead.
reported_line() {
    if [ "${1:-}" = stderr ]; then
        grep -F ' kept=' <<<"$stderr" | tail -n 1 | sed 's/^quilbx1: //'
    else
        tail -n 1 "$QUILLBOX_LOG"
    fi
}

# A field of a log line, quoted or not, as it stands there.
field_of() {
    local line=$1 name=$2
    [[ $line =~ \ $name=(\"([^\"]|\"\")*\"|[^ \"]+)\  ]] || return 1
    printf '%s\n' "${BASH_REMATCH[1]}"
}

# outcome CODE CALLER [stderr]: fails unless the last run ended with exit code CODE and reported
# it with caller= CALLER (as the log line spells it) and a kept set: for 3 and 4 a set to retry
# and the retry line naming the entry point by its full path, on the console and in the line;
# for 5 a set apart from those and no retry line. The node holds nothing but DOOR.SYS, and the
# set holds the board's DESC.SDI byte for byte as desc-sdi-written holds it. Sets line and kept.
outcome() {
    local code=$1 caller=$2
    assert_status "$code"
    line=$(reported_line "${3:-}")
    [ -n "$line" ] || { echo "no log line"; return 1; }
    echo "reported: $line"
    [[ $line == *" node=1 "*" exit=$code kept="* ]]
    [ "$(field_of "$line" caller)" = "$caller" ]
    kept=$(field_of "$line" kept)
    if [ "$code" -eq 5 ]; then
        [[ $kept == "$kept_sets/REFUSED/NODE1-"* ]]
        [[ $line != *'to list it again'* ]]
        [[ $stderr != *'to list it again'* ]]
    else
        [[ $kept == "$kept_sets/NODE1-"* ]]
        [[ $line == *"; to list it again: $entry_point --retry $kept" ]]
        assert_said "; to list it again: $entry_point --retry $kept"
    fi
    cmp "$BATS_TEST_TMPDIR/desc-sdi-written" "$kept/DESC.SDI"
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ] || {
        echo "left in the node:"
        ls -la "$node_dir"
        return 1
    }
}

# The board's DESC.SDI for the upload about to run, the given bytes as printf's %b takes them.
board_describes() {
    printf '%b' "$1" >"$node_dir/DESC.SDI"
    cp "$node_dir/DESC.SDI" "$BATS_TEST_TMPDIR/desc-sdi-written"
}

# The next caller on node 1 uploads NEXT.ZIP, with a FILE_ID.DIZ and no DESC.SDI: it is listed
# with its own words and none of an earlier caller's, credited to this caller.
next_upload_is_its_own() {
    make_node 1 'MARY JONES'
    make_upload zip NEXT.ZIP FILE_ID.DIZ 'Next upload\r\n'
    upload 'C:\FILES\UPLOADS\NEXT.ZIP' "$upload_file"
    assert_status 0
    expect_listed NEXT.ZIP 'Next upload'
    assert_file_list
    [ "$(field_of "$(tail -n 1 "$QUILLBOX_LOG")" caller)" = '"MARY JONES"' ]
}

# Runs a command line in a fresh shell, from /, with no setting but those a board always has.
in_a_fresh_shell() {
    run --separate-stderr env -i -C / PATH=/usr/bin:/bin HOME="$HOME" QUILLBOX_DRIVE="$drive" \
        QUILLBOX_FILEAREA="$QUILLBOX_FILEAREA" QUILLBOX_FILE_LIST="$QUILLBOX_FILE_LIST" \
        QUILLBOX_LOG="$QUILLBOX_LOG" sh -c "$1"
}

# retry_as_printed NAME CALLER DESCRIPTION-LINE...: runs the retry line of the kept upload, as
# printed, from / in a fresh shell with only the settings a board always has; the upload NAME is
# listed once, with these lines and credited to CALLER (as the log spells it), and its set goes.
retry_as_printed() {
    local name=$1 caller=$2
    shift 2
    in_a_fresh_shell "$entry_point --retry $kept"
    assert_status 0
    expect_listed "$name" "$@"
    assert_file_list
    line=$(tail -n 1 "$QUILLBOX_LOG")
    [[ $line == *" node=1 "*" area=2 exit=0 kept=- quillbox=\"$name appended to "*"\" listed: the second stage took the upload" ]]
    [ "$(field_of "$line" caller)" = "$caller" ]
    [ ! -e "$kept" ]
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    cmp "$node_dir/DOOR.SYS" <(dos_lines COM1: 38400 8 1 38400 Y N Y Y 'MARY JONES' 'SPRINGFIELD, OR')
}

# --- uploads no retry can list --------------------------------------------------------------

@test "refused before the run, the upload's DESC.SDI goes into its set apart, and the next upload is listed with its own" {
    local long_directory='C:\FILES\UPLOADS\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH'
    mkdir -p "$drive/FILES/UPLOADS/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH"
    local caller_120
    caller_120=$(printf 'J%.0s' $(seq 120))
    local row name caller arguments reason
    # case @ the caller on line 10 @ the first stage's arguments, parted by ; @ what it says
    local rows=(
        "not 8.3@JOHN SMITH@C:\\FILES\\UPLOADS\\LONGNAME1.ZIP@is not a DOS 8.3 name"
        "no directory@JOHN SMITH@C:UP.ZIP@has no directory"
        "no arguments@JOHN SMITH@@usage: quilbx1.sh DOS-PATH [HOST-PATH-OF-UPLOAD]"
        "three arguments@JOHN SMITH@C:\\FILES\\UPLOADS\\GAME.ZIP;GAME.ZIP;extra@got 3 arguments"
        "directory of 71@JOHN SMITH@$long_directory\\GAME.ZIP@is 71 characters, more than an area's directory holds (67)"
        "caller with <@JOHN < SMITH@C:\\FILES\\UPLOADS\\GAME.ZIP@line 10 of $node_dir/DOOR.SYS holds <"
        "caller with >@JOHN > SMITH@C:\\FILES\\UPLOADS\\GAME.ZIP@line 10 of $node_dir/DOOR.SYS holds >"
        "caller with pipe@JOHN | SMITH@C:\\FILES\\UPLOADS\\GAME.ZIP@line 10 of $node_dir/DOOR.SYS holds |"
        "caller of 120@$caller_120@C:\\FILES\\UPLOADS\\GAME.ZIP@(120 characters) would be 133 characters"
    )
    make_upload zip GAME.ZIP FILE_ID.DIZ 'A game\r\n'
    cp "$upload_file" "$drive/FILES/UPLOADS/LONGNAME1.ZIP"
    cp "$upload_file" "$drive/FILES/UPLOADS/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/"
    cp "$upload_file" "$drive/UP.ZIP"
    for row in "${rows[@]}"; do
        IFS='@' read -r name caller arguments reason <<<"$row"
        echo "case: $name"
        new_file_list
        make_node 1 "$caller"
        board_describes "Words of the upload with $name\r\n"
        local -a words=()
        [ -z "$arguments" ] || IFS=';' read -r -a words <<<"$arguments"
        upload "${words[@]}"
        assert_said "$reason"
        # The caller as read, also where the run stops on its arguments.
        local expected_caller="\"$caller\""
        [[ $caller == *' '* ]] || expected_caller=$caller
        outcome 5 "$expected_caller"
        upload --retry "$kept"
        assert_status 5
        assert_said "the upload of the kept set $kept was refused, and no retry can list it: "
        next_upload_is_its_own
    done
}

@test "an upload already listed is refused with its set apart, and the next upload is listed with its own" {
    make_upload zip TWICE.ZIP FILE_ID.DIZ 'First copy\r\n'
    upload 'C:\FILES\UPLOADS\TWICE.ZIP' "$upload_file"
    assert_status 0
    expect_listed TWICE.ZIP 'First copy'
    make_upload zip TWICE.ZIP FILE_ID.DIZ 'Second copy\r\n'
    make_node 1 'MARY ANN JONES'
    board_describes "The second caller's words\r\n"
    upload 'C:\FILES\UPLOADS\TWICE.ZIP' "$upload_file"
    outcome 5 '"MARY ANN JONES"'
    [[ $line == *' refused: already listed'* ]]
    next_upload_is_its_own
}

# --- kept uploads and their retries -----------------------------------------------------------

@test "a failing second stage keeps the upload, and its printed retry lists it once with its own words and caller" {
    board_describes 'Described by the board\r\n'
    make_upload zip FAILED.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/missing/FILES.BBS upload 'C:\FILES\UPLOADS\FAILED.ZIP' "$upload_file"
    outcome 4 '"JOHN SMITH"'
    [[ $line == *' not listed: the second stage failed'* ]]
    next_upload_is_its_own
    retry_as_printed FAILED.ZIP '"JOHN SMITH"' 'Described by the board' --- 'Star Trader'
}

@test "a kept DESC.SDI with Unix line ends is listed by its lines through the printed retry" {
    board_describes 'Described on Unix\nSecond line\n'
    make_upload zip UNIXDESC.ZIP README.TXT 'No description.\n'
    QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/missing/FILES.BBS upload 'C:\FILES\UPLOADS\UNIXDESC.ZIP' "$upload_file"
    outcome 4 '"JOHN SMITH"'
    next_upload_is_its_own
    retry_as_printed UNIXDESC.ZIP '"JOHN SMITH"' 'Described on Unix' 'Second line'
}

@test "a DESC.SDI with Unix line ends is listed at once, and the next upload with its own words" {
    board_describes 'Described on Unix\nSecond line\n'
    make_upload zip UNIXDESC.ZIP README.TXT 'No description.\n'
    upload 'C:\FILES\UPLOADS\UNIXDESC.ZIP' "$upload_file"
    assert_status 0
    expect_listed UNIXDESC.ZIP 'Described on Unix' 'Second line'
    assert_file_list
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    [ -z "$(find "$kept_sets" -mindepth 1 -maxdepth 1 -name 'NODE1-*')" ]
    next_upload_is_its_own
}

@test "a log that cannot be written keeps the upload, told on standard error, and its printed retry lists it" {
    board_describes 'Described by the board\r\n'
    make_upload zip NOLOG.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    QUILLBOX_LOG=$BATS_TEST_TMPDIR/no-such-directory/quillbox.log upload 'C:\FILES\UPLOADS\NOLOG.ZIP' "$upload_file"
    assert_said "cannot append to QUILLBOX_LOG=$BATS_TEST_TMPDIR/no-such-directory/quillbox.log"
    outcome 3 '"JOHN SMITH"' stderr
    [ ! -e "$QUILLBOX_LOG" ]
    next_upload_is_its_own
    retry_as_printed NOLOG.ZIP '"JOHN SMITH"' 'Described by the board' --- 'Star Trader'
}

@test "a DOOR.SYS that cannot be read keeps the upload, and its retry never lists it with the next caller's name" {
    board_describes 'Described by the board\r\n'
    make_upload zip NODOOR.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    # Reading a process's own memory at offset 0 fails with EIO: an I/O error on the drop file
    # itself, after the node is locked, on any system and for any user.
    QUILLBOX_DOOR_SYS=/proc/self/mem upload 'C:\FILES\UPLOADS\NODOOR.ZIP' "$upload_file"
    assert_said 'Input/output error'
    assert_status 3
    line=$(reported_line)
    kept=$(field_of "$line" kept)
    cmp "$BATS_TEST_TMPDIR/desc-sdi-written" "$kept/DESC.SDI"
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    next_upload_is_its_own
    # The drop file the upload came with is gone, and MARY JONES is on the node now: the retry
    # says what it needs instead of listing the upload for her.
    in_a_fresh_shell "$entry_point --retry $kept"
    assert_status 3
    assert_said "the kept set $kept holds no DOOR.SYS: the first try could not read the caller's"
    assert_file_list
    [ -d "$kept" ]
    # Given the caller's DOOR.SYS, the same retry lists the upload for that caller.
    dos_lines COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH' >"$kept/DOOR.SYS"
    retry_as_printed NODOOR.ZIP '"JOHN SMITH"' 'Described by the board' --- 'Star Trader'
}

@test "a DESC.SDI an earlier run recorded as left is never taken into the next upload's set, and that upload's retry lists its own words" {
    # The earlier run cannot remove its DESC.SDI: the node is read-only to it, or, to root, whom
    # no mode stops, the file is immutable.
    board_describes "The earlier caller's words\r\n"
    make_upload zip EARLIER.ZIP FILE_ID.DIZ 'Earlier upload\r\n'
    if [ "$(id -u)" -eq 0 ]; then
        need_tool e2fsprogs chattr
        chattr +i "$node_dir/DESC.SDI" || skip 'this file system has no immutable files'
    else
        chmod a-w "$node_dir"
    fi
    upload 'C:\FILES\UPLOADS\EARLIER.ZIP' "$upload_file"
    if [ "$(id -u)" -eq 0 ]; then chattr -i "$node_dir/DESC.SDI"; else chmod u+w "$node_dir"; fi
    grep -q ' DESC.SDI$' "$kept_sets/NODE1.LFT"
    [ -e "$node_dir/DESC.SDI" ]
    new_file_list

    # The next upload stops (a shell for COMSPEC) with none of the earlier words in its set.
    make_node 1 'PAT LEE'
    rm -f "$BATS_TEST_TMPDIR/desc-sdi-written"
    make_upload zip STOPPED.ZIP FILE_ID.DIZ 'Stopped upload\r\n'
    COMSPEC=/bin/sh upload 'C:\FILES\UPLOADS\STOPPED.ZIP' "$upload_file"
    assert_status 3
    line=$(reported_line)
    [ "$(field_of "$line" caller)" = '"PAT LEE"' ]
    kept=$(field_of "$line" kept)
    [[ $line == *"; to list it again: $entry_point --retry $kept" ]]
    [ ! -e "$kept/DESC.SDI" ]
    run ! grep -rq "earlier caller" "$kept"
    next_upload_is_its_own
    retry_as_printed STOPPED.ZIP '"PAT LEE"' 'Stopped upload'
}
