#!/usr/bin/env bats
# The first stage quilbx1.sh, run as a board runs it, on a board laid out on a temporary drive,
# with uploads made by real archivers and the sample second stage listing into a file list.

# DOS paths end in a backslash inside single quotes (SC1003); every test runs in a subshell of
# its own, as bats means it to (SC2030, SC2031); status, output and stderr are set by bats'
# run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2030,SC2031,SC2154

load helpers

setup() {
    setup_board
    make_node 1
    export WCNODEID=1
}

# --- uploads that are listed -------------------------------------------------------------

lists_archive() {
    local format=$1 name=$2
    make_upload "$format" "$name" FILE_ID.DIZ 'Star Trader Deluxe\r\nTrade cargo, fight pirates.\r\n' \
        README.TXT 'Not a description.\n'
    first_stage "C:\\FILES\\UPLOADS\\$name" "$upload_file"
    assert_status 0
    expect_listed "$name" 'Star Trader Deluxe' 'Trade cargo, fight pirates.'
    assert_file_list
    assert_logged 1 "C:\\FILES\\UPLOADS\\$name" 2 0 'listed: the second stage took the upload$'
}

@test "a zip upload is listed with its own FILE_ID.DIZ" { lists_archive zip NEWGAME.ZIP; }
@test "a 7z upload is listed with its own FILE_ID.DIZ" { lists_archive 7z NEWGAME.7Z; }
@test "a tar upload (members named ./...) is listed with its own FILE_ID.DIZ" { lists_archive tar NEWGAME.TAR; }
@test "a gzip-compressed tar upload is listed with its own FILE_ID.DIZ" { lists_archive tar.gz NEWGAME.TGZ; }
@test "a cab upload is listed with its own FILE_ID.DIZ" { lists_archive cab NEWGAME.CAB; }

@test "a second and a third upload on the same node each get a fresh FILEAREA.DAT and their own description" {
    local number
    for number in 1 2 3; do
        make_upload zip "GAME$number.ZIP" FILE_ID.DIZ "Game number $number\r\n"
        first_stage "C:\\FILES\\UPLOADS\\GAME$number.ZIP" "$upload_file"
        assert_status 0
        expect_listed "GAME$number.ZIP" "Game number $number"
        assert_logged 1 "C:\\FILES\\UPLOADS\\GAME$number.ZIP" 2 0 listed
    done
    assert_file_list
}

@test "after a run that QuillBox ended with a failure, the next upload on the node is listed with its own description" {
    make_upload zip FIRST.ZIP FILE_ID.DIZ 'First upload\r\n'
    first_stage 'C:\FILES\ELSEWHERE\FIRST.ZIP' "$upload_file"
    assert_status 2
    [[ $output == *'No area for path C:\FILES\ELSEWHERE\ found'* ]]
    assert_logged 1 'C:\FILES\ELSEWHERE\FIRST.ZIP' - 2 'not listed: QuillBox stopped'

    make_upload zip SECOND.ZIP FILE_ID.DIZ 'Second upload\r\n'
    first_stage 'C:\FILES\UPLOADS\SECOND.ZIP' "$upload_file"
    assert_status 0
    expect_listed SECOND.ZIP 'Second upload'
    assert_file_list
}

@test "two nodes at once: each upload is credited to its own node's caller, with its own description" {
    make_node 2 'MARY JONES'
    make_upload zip ONE.ZIP FILE_ID.DIZ 'Uploaded on node one\r\n'
    local one=$upload_file
    make_upload 7z TWO.7Z FILE_ID.DIZ 'Uploaded on node two\r\n'
    local two=$upload_file
    # Each second stage waits until the other node's has started too, so both runs are in
    # flight at the same time, each with its own work files.
    export BARRIER=$BATS_TEST_TMPDIR/barrier
    mkdir "$BARRIER"
    # shellcheck disable=SC2016 # the spy's own text, expanded when it runs
    spy_second_stage 'touch "$BARRIER/$WCNODEID"
for _ in $(seq 200); do [ -e "$BARRIER/1" ] && [ -e "$BARRIER/2" ] && break; sleep 0.1; done
[ -e "$BARRIER/1" ] && [ -e "$BARRIER/2" ] || { echo "the other node never got here" >&2; exit 1; }'
    local out=$BATS_TEST_TMPDIR
    WCNODEID=1 "$scripts/quilbx1.sh" 'C:\FILES\UPLOADS\ONE.ZIP' "$one" >"$out/one.out" 2>"$out/one.err" &
    local first=$!
    WCNODEID=2 "$scripts/quilbx1.sh" 'C:\FILES\UPLOADS\TWO.7Z' "$two" >"$out/two.out" 2>"$out/two.err" &
    local second=$!
    local first_status=0 second_status=0
    wait "$first" || first_status=$?
    wait "$second" || second_status=$?
    cat "$out/one.err" "$out/two.err"
    [ "$first_status" -eq 0 ]
    [ "$second_status" -eq 0 ]
    grep -q 'caller JOHN SMITH$' "$out/one.out"
    grep -q 'caller MARY JONES$' "$out/two.out"
    grep -q 'node=1 upload=C:\\FILES\\UPLOADS\\ONE.ZIP file_id=taken area=2 exit=0 listed' "$QUILLBOX_LOG"
    grep -q 'node=2 upload=C:\\FILES\\UPLOADS\\TWO.7Z file_id=taken area=2 exit=0 listed' "$QUILLBOX_LOG"
    # The two entries may stand in either order.
    expect_listed ONE.ZIP 'Uploaded on node one'
    expect_listed TWO.7Z 'Uploaded on node two'
    diff <(sort "$BATS_TEST_TMPDIR/expected-list") <(sort "$QUILLBOX_FILE_LIST")
}

@test "a node work directory spelled in any letter case is found, and so is the hand-off file" {
    local spelling
    for spelling in wc30/wcwork/node1 Wc30/WcWork/Node1; do
        rm -rf "${drive:?}"/WC30 "$drive"/wc30 "$drive"/Wc30
        make_node 1 'JOHN SMITH' "$spelling"
        mv "$node_dir/DOOR.SYS" "$node_dir/door.sys"
        dos_lines 'Described by the board' >"$node_dir/desc.sdi"
        make_upload zip CASE.ZIP FILE_ID.DIZ 'Described by the archive\r\n'
        first_stage 'C:\FILES\UPLOADS\CASE.ZIP' "$upload_file"
        assert_status 0
        expect_listed CASE.ZIP 'Described by the board' --- 'Described by the archive'
        [ -z "$(find "$node_dir" -mindepth 1 ! -name door.sys)" ]
    done
    assert_file_list
}

@test "a hand-off file that QuillBox wrote under another spelling is the one the second stage lists" {
    printf 'stale\r\n' >"$node_dir/quillbox.tmp"
    make_upload zip SPELL.ZIP FILE_ID.DIZ 'Fresh entry\r\n'
    first_stage 'C:\FILES\UPLOADS\SPELL.ZIP' "$upload_file"
    assert_status 0
    expect_listed SPELL.ZIP 'Fresh entry'
    assert_file_list
}

@test "without QUILLBOX_FILEAREA the node's own FILEAREA.DAT serves one run, and the next one stops saying what to set" {
    cp "$QUILLBOX_FILEAREA" "$node_dir/FILEAREA.DAT"
    unset QUILLBOX_FILEAREA
    make_upload zip OWN.ZIP FILE_ID.DIZ 'Own list\r\n'
    first_stage 'C:\FILES\UPLOADS\OWN.ZIP' "$upload_file"
    assert_status 0
    expect_listed OWN.ZIP 'Own list'
    assert_file_list

    first_stage 'C:\FILES\UPLOADS\OWN.ZIP' "$upload_file"
    assert_status 3
    assert_said 'no FILEAREA.DAT in'
    assert_said 'set QUILLBOX_FILEAREA'
}

# --- FILE_ID.DIZ: what is taken, and how ---------------------------------------------------

@test "a FILE_ID.DIZ left in the node from an earlier run is never listed with the next upload" {
    local spelling
    for spelling in FILE_ID.DIZ file_id.diz File_Id.Diz; do
        dos_lines 'The previous upload' >"$node_dir/$spelling"
        # Read-only, QuillBox itself could not delete it.
        chmod a-w "$node_dir/$spelling"
        dos_lines 'This upload, as the caller described it' >"$node_dir/DESC.SDI"
        make_upload zip PLAIN.ZIP README.TXT 'No description inside.\n'
        first_stage 'C:\FILES\UPLOADS\PLAIN.ZIP' "$upload_file"
        assert_status 0
        expect_listed PLAIN.ZIP 'This upload, as the caller described it'
    done
    # Without the upload's host path nothing is taken from it, and a leftover still goes.
    dos_lines 'The previous upload' >"$node_dir/FILE_ID.DIZ"
    dos_lines 'Described by the board alone' >"$node_dir/DESC.SDI"
    first_stage 'C:\FILES\UPLOADS\PLAIN.ZIP'
    assert_status 0
    expect_listed PLAIN.ZIP 'Described by the board alone'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\PLAIN.ZIP' 2 0 listed
    grep -q 'file_id=no-host-path' "$QUILLBOX_LOG"
}

@test "FILE_ID.DIZ line ends: Unix ones become CR LF, a DOS file is taken byte for byte" {
    export SEEN=$BATS_TEST_TMPDIR/seen-FILE_ID.DIZ
    spy_second_stage "cp \"\$QUILLBOX_DRIVE/WC30/WCWORK/NODE1/FILE_ID.DIZ\" \"\$SEEN\""
    local -a cases=(
        # FILE_ID.DIZ in the archive | as QuillBox gets it | logged as
        'One\nTwo\n' 'One\r\nTwo\r\n' taken-crlf
        'One\nTwo' 'One\r\nTwo' taken-crlf
        'One\r\nTwo\nThree\r\n' 'One\r\nTwo\r\nThree\r\n' taken-crlf
        'One\r\nTwo\r\n' 'One\r\nTwo\r\n' taken
        'One \t\r\n\0Two\r\n\x1a\n' 'One \t\r\n\0Two\r\n\x1a\n' taken
    )
    # bats' run uses i itself, so the rows are counted in a name of their own.
    local row
    for ((row = 0; row < ${#cases[@]}; row += 3)); do
        make_upload zip ENDS.ZIP FILE_ID.DIZ "${cases[row]}"
        first_stage 'C:\FILES\UPLOADS\ENDS.ZIP' "$upload_file"
        assert_status 0
        cmp "$SEEN" <(printf '%b' "${cases[row + 1]}")
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=${cases[row + 2]} "* ]]
    done
    # What QuillBox listed: every line on a line of its own, none with an LF inside.
    expect_listed ENDS.ZIP One Two
    expect_listed ENDS.ZIP One Two
    expect_listed ENDS.ZIP One Two Three
    expect_listed ENDS.ZIP One Two
    expect_listed ENDS.ZIP 'One '$'\t' Two
    assert_file_list
}

@test "FILE_ID.DIZ is taken in any letter case, and not from a subdirectory, a link or an oversized member" {
    dos_lines 'Described by the board' >"$BATS_TEST_TMPDIR/DESC.SDI"
    local outside=$BATS_TEST_TMPDIR/outside
    printf 'Not for the listing\r\n' >"$outside"
    local big
    # With its CR LF, exactly the largest FILE_ID.DIZ taken.
    big=$(head -c 65534 /dev/zero | tr '\0' 'x')

    check_member() {
        local logged=$1
        shift
        cp "$BATS_TEST_TMPDIR/DESC.SDI" "$node_dir/DESC.SDI"
        first_stage 'C:\FILES\UPLOADS\MEMBER.ZIP' "$upload_file"
        assert_status 0
        expect_listed MEMBER.ZIP "$@"
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=$logged "* ]]
        [ ! -L "$node_dir/FILE_ID.DIZ" ]
    }

    make_upload zip MEMBER.ZIP file_id.diz 'Lower-case member\r\n'
    check_member taken 'Described by the board' --- 'Lower-case member'
    make_upload zip MEMBER.ZIP DOCS/FILE_ID.DIZ 'In a subdirectory\r\n'
    check_member none 'Described by the board'

    local staging
    for format in zip 7z tar; do
        staging=$(mktemp -d "$BATS_TEST_TMPDIR/links.XXXXXX")
        ln -s "$outside" "$staging/FILE_ID.DIZ"
        pack "$format" MEMBER.ZIP "$staging"
        check_member not-regular 'Described by the board'
    done
    # A hard link in a tar archive carries no data of its own.
    staging=$(mktemp -d "$BATS_TEST_TMPDIR/links.XXXXXX")
    printf 'Other file\r\n' >"$staging/OTHER.TXT"
    ln "$staging/OTHER.TXT" "$staging/FILE_ID.DIZ"
    upload_file=$uploads/MEMBER.ZIP
    tar -cf "$upload_file" -C "$staging" OTHER.TXT FILE_ID.DIZ
    check_member not-regular 'Described by the board'

    make_upload zip MEMBER.ZIP FILE_ID.DIZ "${big}\r\n"
    check_member taken 'Described by the board' --- "${big:0:72}"
    make_upload zip MEMBER.ZIP FILE_ID.DIZ "${big}x\r\n"
    check_member too-large 'Described by the board'

    printf 'Just text, no archive.\r\n' >"$uploads/MEMBER.ZIP"
    upload_file=$uploads/MEMBER.ZIP
    check_member unreadable 'Described by the board'

    assert_file_list
    cmp "$outside" <(printf 'Not for the listing\r\n')
}

@test "an upload without FILE_ID.DIZ on a node without DESC.SDI is not listed: QuillBox's exit code 1" {
    make_upload zip BARE.ZIP README.TXT 'No description.\n'
    first_stage 'C:\FILES\UPLOADS\BARE.ZIP' "$upload_file"
    assert_status 1
    [[ $output == *'Unable to open \WC30\WCWORK\NODE1\FILE_ID.DIZ or DESC.SDI'* ]]
    assert_logged 1 'C:\FILES\UPLOADS\BARE.ZIP' - 1 'not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node$'
    assert_file_list
}

@test "QuillBox's own failure passes through as exit code 255" {
    mkdir "$node_dir/QUILLBOX.TMP"
    make_upload zip FAILS.ZIP FILE_ID.DIZ 'Never listed\r\n'
    first_stage 'C:\FILES\UPLOADS\FAILS.ZIP' "$upload_file"
    assert_status 255
    [[ $output == *'in line 500'* ]]
    assert_logged 1 'C:\FILES\UPLOADS\FAILS.ZIP' - 255 'not listed: QuillBox failed'
    assert_file_list
}

# --- stopping before QuillBox runs ---------------------------------------------------------

# Runs the first stage for the upload NEWGAME.ZIP (or the given arguments) and fails unless it
# stops with exit code 3 and the message, logged, before QuillBox has touched the node: the
# node work directory is as it was (DESC.SDI, which QuillBox would delete, included) and
# nothing is listed.
stops_before_quillbox() {
    local message=$1
    shift
    [ "$#" -gt 0 ] || set -- 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file"
    local before=$BATS_TEST_TMPDIR/node-before
    rm -rf "$before"
    cp -a "$node_dir" "$before"
    first_stage "$@"
    assert_status 3
    assert_said "$message"
    diff -r "$before" "$node_dir"
    assert_file_list
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" exit=3 not listed, QuillBox not run: "*"$message"* ]]
}

setup_upload() {
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    cp "$QUILLBOX_FILEAREA" "$node_dir/FILEAREA.DAT"
    make_upload zip NEWGAME.ZIP FILE_ID.DIZ 'Star Trader\r\n'
}

@test "stops: WCNODEID unset, empty or not a node id; there is no default node" {
    make_node 2 'MARY JONES'
    dos_lines 'Node two upload' >"$node_dir/DESC.SDI"
    # Node 1, where uploads from a node without an id used to land, must stay as it is.
    node_dir=$drive/WC30/WCWORK/NODE1
    setup_upload
    unset WCNODEID
    stops_before_quillbox 'WCNODEID is not set'
    WCNODEID='' stops_before_quillbox 'WCNODEID is not set'
    WCNODEID='1/../2' stops_before_quillbox 'WCNODEID=1/../2 is not a node id'
    WCNODEID=7 stops_before_quillbox 'no node work directory \WC30\WCWORK\NODE7'
}

@test "stops: a node work directory reached through a symbolic link" {
    setup_upload
    mv "$drive/WC30/WCWORK/NODE1" "$BATS_TEST_TMPDIR/real-node"
    ln -s "$BATS_TEST_TMPDIR/real-node" "$drive/WC30/WCWORK/NODE1"
    node_dir=$BATS_TEST_TMPDIR/real-node
    stops_before_quillbox 'no node work directory \WC30\WCWORK\NODE1'
}

@test "stops: DOOR.SYS with Unix line ends, saying what to fix and leaving it unchanged" {
    setup_upload
    printf '%s\n' COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH' >"$node_dir/DOOR.SYS"
    stops_before_quillbox 'DOOR.SYS has Unix line ends'
    assert_said 'have the board write DOOR.SYS with DOS line ends (CR LF)'
    assert_said "(210 is QuillBox's stage that reads DOOR.SYS, not a line of the file)"
}

@test "stops: DOOR.SYS missing, or of fewer than ten lines" {
    setup_upload
    dos_lines COM1: 38400 8 1 38400 Y N Y Y >"$node_dir/DOOR.SYS"
    stops_before_quillbox 'DOOR.SYS has 9 lines'
    rm "$node_dir/DOOR.SYS"
    stops_before_quillbox 'no DOOR.SYS in'
}

@test "stops: DESC.SDI with Unix line ends" {
    setup_upload
    printf 'Described on Unix\n' >"$node_dir/DESC.SDI"
    stops_before_quillbox 'DESC.SDI has Unix line ends'
}

@test "stops: COMSPEC that is a shell, a bare name or no program" {
    setup_upload
    COMSPEC=/bin/sh stops_before_quillbox 'COMSPEC=/bin/sh is a shell'
    COMSPEC=$(command -v bash) stops_before_quillbox 'is a shell'
    COMSPEC=bash stops_before_quillbox 'COMSPEC=bash is not the path of an executable file'
    COMSPEC=/nonexistent/command.com stops_before_quillbox 'is not the path of an executable file'
}

@test "stops: no file-area list to put into the node, or a master list that is not one" {
    setup_upload
    rm "$node_dir/FILEAREA.DAT"
    QUILLBOX_FILEAREA='' stops_before_quillbox 'QUILLBOX_FILEAREA is not set'
    QUILLBOX_FILEAREA=$BATS_TEST_TMPDIR/missing.dat stops_before_quillbox 'is not a readable file'
    head -c 100 /dev/zero >"$BATS_TEST_TMPDIR/short.dat"
    QUILLBOX_FILEAREA=$BATS_TEST_TMPDIR/short.dat stops_before_quillbox 'is 100 bytes, not a whole number of 303-byte records'
}

@test "stops: an upload path QuillBox would take quietly for something else" {
    setup_upload
    stops_before_quillbox 'holds a slash' "$upload_file"
    stops_before_quillbox 'holds a slash' 'C:\FILES\UPLOADS\/?'
    stops_before_quillbox 'not a DOS 8.3 name' 'C:\FILES\UPLOADS\VERYLONGNAME.ZIP' "$upload_file"
    stops_before_quillbox 'not a DOS 8.3 name' 'C:\FILES\UPLOADS\NEW GAME.ZIP' "$upload_file"
    stops_before_quillbox 'has no directory' NEWGAME.ZIP "$upload_file"
    stops_before_quillbox 'unknown option --version' --version
    stops_before_quillbox 'expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 3 arguments' 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file" extra
    stops_before_quillbox 'the upload /nonexistent/NEWGAME.ZIP is not a readable file' 'C:\FILES\UPLOADS\NEWGAME.ZIP' /nonexistent/NEWGAME.ZIP
}

@test "stops: no program, no bsdtar for an upload, or a log that cannot be written" {
    setup_upload
    QUILLBOX=/nonexistent/quillbox stops_before_quillbox 'QUILLBOX=/nonexistent/quillbox is not an executable program'
    # A PATH with everything the scripts use but bsdtar.
    local tools=$BATS_TEST_TMPDIR/tools
    mkdir "$tools"
    ln -s /usr/bin/* "$tools/"
    rm -f "$tools/bsdtar"
    PATH=$tools stops_before_quillbox 'bsdtar is not installed'
    assert_said 'install the Debian package libarchive-tools'
    # Nothing to log to: the reason goes to standard error alone.
    local before=$BATS_TEST_TMPDIR/node-before-log
    cp -a "$node_dir" "$before"
    QUILLBOX_LOG=/nonexistent/quillbox.log first_stage 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file"
    assert_status 3
    assert_said 'cannot append to QUILLBOX_LOG=/nonexistent/quillbox.log'
    diff -r "$before" "$node_dir"
}

@test "--help and -h print the usage and run nothing" {
    setup_upload
    local before=$BATS_TEST_TMPDIR/node-before
    cp -a "$node_dir" "$before"
    prints_usage() {
        run --separate-stderr "$scripts/quilbx1.sh" "$@"
        assert_status 0
        [[ $output == 'usage: quilbx1.sh DOS-PATH [HOST-PATH-OF-UPLOAD]'* ]]
        [[ $output == *'  4    not listed: QuillBox ran, but the second stage failed or did not report back'* ]]
    }
    prints_usage --help
    prints_usage -h
    prints_usage 'C:\FILES\UPLOADS\NEWGAME.ZIP' --help
    diff -r "$before" "$node_dir"
    [ ! -e "$QUILLBOX_LOG" ]
}

# --- the second stage's outcome --------------------------------------------------------------

# Runs the first stage for an upload that QuillBox hands on, and fails unless it ends with exit
# code 4 and the message, with nothing listed and the failure in the log, never "listed".
second_stage_fails() {
    local said=$1 logged=$2
    make_upload zip LOST.ZIP FILE_ID.DIZ 'Lost upload\r\n'
    first_stage 'C:\FILES\UPLOADS\LOST.ZIP' "$upload_file"
    assert_status 4
    assert_said "$said"
    [[ $stderr != *'exit=0'* ]]
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\LOST.ZIP' "$3" 4 "not listed: the second stage $logged"
}

@test "fails: an interpreter that runs no second stage (COMSPEC=/bin/true)" {
    COMSPEC=$(type -P true) second_stage_fails 'but no second stage reported back' 'did not report back$' -
}

@test "fails: a missing hand-off file" {
    # shellcheck disable=SC2016 # the spy's own text, expanded when it runs
    spy_second_stage 'rm "$QUILLBOX_DRIVE/WC30/WCWORK/NODE1/QUILLBOX.TMP"'
    second_stage_fails 'no hand-off file QUILLBOX.TMP in' 'failed with exit code 1' 2
}

@test "fails: no second stage where the interpreter looks" {
    export QUILLBOX_BATCH_DIR=$BATS_TEST_TMPDIR/empty
    mkdir "$QUILLBOX_BATCH_DIR"
    second_stage_fails 'quilbx2.sh not found' 'failed with exit code 1' 2
}

@test "fails: a file list that cannot be written, or none at all" {
    QUILLBOX_FILE_LIST=/nonexistent/FILES.BBS second_stage_fails 'cannot append to the file list /nonexistent/FILES.BBS' 'failed with exit code 1' 2
    QUILLBOX_FILE_LIST='' second_stage_fails 'QUILLBOX_FILE_LIST is not set' 'failed with exit code 1' 2
}

# --- where the scripts find QuillBox ---------------------------------------------------------

@test "installed, the first stage finds QuillBox next to itself or on PATH" {
    local installed=$BATS_TEST_TMPDIR/share/quillbox/linux bin=$BATS_TEST_TMPDIR/bin
    mkdir -p "$installed" "$bin"
    cp "$scripts/quilbx1.sh" "$scripts/quilbx2.sh" "$scripts/command-interpreter" "$scripts/node-files.sh" "$installed/"
    local program=$QUILLBOX
    unset QUILLBOX

    cp "$program" "$installed/quillbox"
    make_upload zip NEXT.ZIP FILE_ID.DIZ 'Found next to the scripts\r\n'
    run --separate-stderr "$installed/quilbx1.sh" 'C:\FILES\UPLOADS\NEXT.ZIP' "$upload_file"
    assert_status 0
    expect_listed NEXT.ZIP 'Found next to the scripts'

    rm "$installed/quillbox"
    cp "$program" "$bin/quillbox"
    make_upload zip ONPATH.ZIP FILE_ID.DIZ 'Found on PATH\r\n'
    PATH=$bin:$PATH run --separate-stderr "$installed/quilbx1.sh" 'C:\FILES\UPLOADS\ONPATH.ZIP' "$upload_file"
    assert_status 0
    expect_listed ONPATH.ZIP 'Found on PATH'
    assert_file_list
}
