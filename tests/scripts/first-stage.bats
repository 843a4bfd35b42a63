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

# The extractor settings the Linux guide gives, one a line.
guide_extractor_settings() {
    sed -n "s/^ *export QUILLBOX_EXTRACT_ARJ='\(.*\)'\$/\1/p" "$BATS_TEST_DIRNAME/../../docs/linux-sysop.md"
}

@test "an ARJ upload is listed with the FILE_ID.DIZ that each extractor the guide gives takes from it" {
    need_tool unar unar
    make_upload arj NEWGAME.ARJ FILE_ID.DIZ 'Star Trader Deluxe\r\nTrade cargo, fight pirates.\r\n' \
        README.TXT 'Not a description.\n'
    export TMPDIR=$BATS_TEST_TMPDIR/scratch
    mkdir "$TMPDIR"
    local settings
    mapfile -t settings < <(guide_extractor_settings)
    [ "${#settings[@]}" -eq 2 ]
    local setting
    for setting in "${settings[@]}"; do
        new_file_list
        QUILLBOX_EXTRACT_ARJ=$setting first_stage 'C:\FILES\UPLOADS\NEWGAME.ARJ' "$upload_file"
        assert_status 0
        expect_listed NEWGAME.ARJ 'Star Trader Deluxe' 'Trade cargo, fight pirates.'
        assert_file_list
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=taken "* ]]
    done
    # No scratch directory is left behind.
    [ -z "$(ls -A "$TMPDIR")" ]

    # Without an extractor, or with one that fails, DESC.SDI alone describes it.
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    new_file_list
    first_stage 'C:\FILES\UPLOADS\NEWGAME.ARJ' "$upload_file"
    assert_status 0
    expect_listed NEWGAME.ARJ 'Described by the board'
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=kind-not-read "* ]]
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    new_file_list
    QUILLBOX_EXTRACT_ARJ='arj e -y {} NO_SUCH.TXT' first_stage 'C:\FILES\UPLOADS\NEWGAME.ARJ' "$upload_file"
    assert_status 0
    expect_listed NEWGAME.ARJ 'Described by the board'
    [[ $stderr == *"quilbx1: the ARJ extractor failed: arj ended with exit code "* ]]
    [[ $stderr == *"quilbx1:   arj: ARJ32 v 3.10"* ]]
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=extractor-failed "* ]]
    [ -z "$(ls -A "$TMPDIR")" ]

    # What an extractor leaves that is not taken, each a setting of its own: the script is one
    # word, $0 in it the upload.
    local outside=$BATS_TEST_TMPDIR/outside
    printf 'Not for the listing\r\n' >"$outside"
    # shellcheck disable=SC2016 # $0 is the extractor's own, expanded when it runs
    local row cases=(
        "sh -c \"ln -s '$outside' FILE_ID.DIZ; ln -s '$outside' LINKED\" {}" not-regular
        'sh -c "head -c 66560 /dev/zero | tr \\0 x >FILE_ID.DIZ" {}' too-large
        'sh -c "mkdir DOCS && cp $0 DOCS/FILE_ID.DIZ" {}' none
        'sh -c "sleep 60" {}' gave-up
    )
    for ((row = 0; row < ${#cases[@]}; row += 2)); do
        dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
        new_file_list
        QUILLBOX_EXTRACT_ARJ=${cases[row]} QUILLBOX_TIME_LIMIT=4 \
            first_stage 'C:\FILES\UPLOADS\NEWGAME.ARJ' "$upload_file"
        assert_status 0
        expect_listed NEWGAME.ARJ 'Described by the board'
        assert_file_list
        echo "$stderr"
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=${cases[row + 1]} "* ]]
        [ -z "$(ls -A "$TMPDIR")" ]
        cmp "$outside" <(printf 'Not for the listing\r\n')
    done
}

# make_zeros_upload NAME: a tar.bz2 of a few kilobytes in the upload directory whose first
# member claims 10 GiB of zeros, FILE_ID.DIZ after it. bzip2 streams one after another read as
# one, so 64 MiB of zeros are compressed once and repeated, never written out.
make_zeros_upload() {
    local staging
    staging=$(mktemp -d "$BATS_TEST_TMPDIR/zeros.XXXXXX")
    truncate -s 10G "$staging/ZEROS.BIN"
    printf 'Zeros only\r\n' >"$staging/FILE_ID.DIZ"
    upload_file=$uploads/$1
    {
        tar -cf - -C "$staging" ZEROS.BIN | head -c 512 | bzip2 -c
        local zeros run
        zeros=$(head -c 64M /dev/zero | bzip2 -c | base64 -w 0)
        for ((run = 0; run < 160; run++)); do
            base64 -d <<<"$zeros"
        done
        tar -cf - -C "$staging" FILE_ID.DIZ | bzip2 -c
    } >"$upload_file"
    rm -rf "$staging"
}

@test "an upload claiming 10 GiB is given up on at the decompression or the time limit, and listed from DESC.SDI" {
    make_zeros_upload ZEROS.TBZ
    [ "$(stat -c %s "$upload_file")" -lt 65536 ]
    # gives_up MEANING SETTING...: the run with the settings lists the upload from DESC.SDI and
    # logs how far it looked.
    gives_up() {
        local meaning=$1
        shift
        dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
        new_file_list
        env "$@" "$scripts/quilbx1.sh" 'C:\FILES\UPLOADS\ZEROS.TBZ' "$upload_file" \
            >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || {
            cat "$BATS_TEST_TMPDIR/out" "$BATS_TEST_TMPDIR/err"
            return 1
        }
        expect_listed ZEROS.TBZ 'Described by the board'
        assert_file_list
        local line
        line=$(tail -n 1 "$QUILLBOX_LOG")
        echo "$line"
        [[ $line == *" file_id=gave-up area=2 exit=0 kept=- quillbox=\"ZEROS.TBZ appended to "*"\" listed: the second stage took the upload; FILE_ID.DIZ not looked for to the end: $meaning"* ]]
    }
    gives_up 'the limit of 64 MiB decompressed was reached' QUILLBOX_DECOMPRESS_LIMIT=64
    gives_up 'the time ran out after ' QUILLBOX_TIME_LIMIT=4 QUILLBOX_DECOMPRESS_LIMIT=1048576
}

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
    # QuillBox cannot write its hand-off file where a directory stands.
    mkdir "$node_dir/QUILLBOX.TMP"
    dos_lines "First caller's words" >"$node_dir/DESC.SDI"
    make_upload zip FIRST.ZIP FILE_ID.DIZ 'First upload\r\n'
    first_stage 'C:\FILES\UPLOADS\FIRST.ZIP' "$upload_file"
    assert_status 255
    assert_logged 1 'C:\FILES\UPLOADS\FIRST.ZIP' - 255 'not listed: QuillBox ended other than the first stage foresaw'
    rmdir "$node_dir/QUILLBOX.TMP"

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
    # The second stage shows the caller it got.
    export QUILLBOX_SECOND_STAGE_DUMP=1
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
    grep -F "node=1 upload=C:\\FILES\\UPLOADS\\ONE.ZIP host=$one caller=\"JOHN SMITH\" file_id=taken area=2 exit=0 kept=- quillbox=" "$QUILLBOX_LOG" | grep -qF " listed: the second stage took the upload"
    grep -F "node=2 upload=C:\\FILES\\UPLOADS\\TWO.7Z host=$two caller=\"MARY JONES\" file_id=taken area=2 exit=0 kept=- quillbox=" "$QUILLBOX_LOG" | grep -qF " listed: the second stage took the upload"
    # The two entries may stand in either order.
    expect_listed ONE.ZIP 'Uploaded on node one'
    expect_listed TWO.7Z 'Uploaded on node two'
    diff <(sort "$BATS_TEST_TMPDIR/expected-list") <(sort "$QUILLBOX_FILE_LIST")
}

@test "a node work directory spelled in any letter case is found, and so is the hand-off file" {
    local spelling
    for spelling in wc30/wcwork/node1 Wc30/WcWork/Node1; do
        rm -rf "${drive:?}"/WC30 "$drive"/wc30 "$drive"/Wc30
        new_file_list
        make_node 1 'JOHN SMITH' "$spelling"
        mv "$node_dir/DOOR.SYS" "$node_dir/door.sys"
        dos_lines 'Described by the board' >"$node_dir/desc.sdi"
        make_upload zip CASE.ZIP FILE_ID.DIZ 'Described by the archive\r\n'
        first_stage 'C:\FILES\UPLOADS\CASE.ZIP' "$upload_file"
        assert_status 0
        expect_listed CASE.ZIP 'Described by the board' --- 'Described by the archive'
        [ -z "$(find "$node_dir" -mindepth 1 ! -name door.sys)" ]
        assert_file_list
    done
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

@test "without a host path the upload is found from its DOS path, names matched ignoring case, and its FILE_ID.DIZ taken" {
    make_upload zip NEWGAME.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    mv "$drive/FILES" "$drive/Files"
    mv "$drive/Files/UPLOADS/NEWGAME.ZIP" "$drive/Files/UPLOADS/NewGame.zip"
    first_stage 'C:\FILES\UPLOADS\NEWGAME.ZIP'
    assert_status 0
    expect_listed NEWGAME.ZIP 'Star Trader'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\NEWGAME.ZIP' 2 0 listed
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" host=$drive/Files/UPLOADS/NewGame.zip "*" file_id=taken "* ]]
}

@test "QUILLBOX_DRIVE_D: uploads on D: are found there, while the node stays on QUILLBOX_DRIVE" {
    printf '%s\n' 'C:\FILES\UPLOADS\' 'D:\UP\' >"$BATS_TEST_TMPDIR/areas.txt"
    "$scripts/make-filearea" "$BATS_TEST_TMPDIR/areas.txt" "$QUILLBOX_FILEAREA"
    # The same name on the board's own drive, which must not be the one taken.
    uploads=$drive/UP
    mkdir "$uploads"
    make_upload zip NEWGAME.ZIP FILE_ID.DIZ 'On drive C:\r\n'
    export QUILLBOX_DRIVE_D=$BATS_TEST_TMPDIR/drive-d
    uploads=$QUILLBOX_DRIVE_D/up
    mkdir -p "$uploads"
    make_upload zip newgame.zip FILE_ID.DIZ 'On drive D:\r\n'
    first_stage 'D:\UP\NEWGAME.ZIP'
    assert_status 0
    expect_listed NEWGAME.ZIP 'On drive D:'
    assert_file_list
    assert_logged 1 'D:\UP\NEWGAME.ZIP' 2 0 listed
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" host=$upload_file "* ]]
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
}

# --- FILE_ID.DIZ: what is taken, and how ---------------------------------------------------

@test "a FILE_ID.DIZ left in the node from an earlier run is never listed with the next upload" {
    local spelling
    for spelling in FILE_ID.DIZ file_id.diz File_Id.Diz; do
        new_file_list
        dos_lines 'The previous upload' >"$node_dir/$spelling"
        # Read-only, QuillBox itself could not delete it.
        chmod a-w "$node_dir/$spelling"
        dos_lines 'This upload, as the caller described it' >"$node_dir/DESC.SDI"
        make_upload zip PLAIN.ZIP README.TXT 'No description inside.\n'
        first_stage 'C:\FILES\UPLOADS\PLAIN.ZIP' "$upload_file"
        assert_status 0
        expect_listed PLAIN.ZIP 'This upload, as the caller described it'
        assert_file_list
    done
    # Found from its DOS path alone, the upload is looked into all the same, and a leftover
    # still goes.
    new_file_list
    dos_lines 'The previous upload' >"$node_dir/FILE_ID.DIZ"
    dos_lines 'Described by the board alone' >"$node_dir/DESC.SDI"
    first_stage 'C:\FILES\UPLOADS\PLAIN.ZIP'
    assert_status 0
    expect_listed PLAIN.ZIP 'Described by the board alone'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\PLAIN.ZIP' 2 0 listed
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' host='"$upload_file"' '*' file_id=none '* ]]
}

@test "FILE_ID.DIZ line ends: Unix ones become CR LF, a DOS file is taken byte for byte" {
    # As the sysop may ask for it: the bytes as they are, not tidied for the listing.
    export QUILLBOX_DIZ_AS_IS=1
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
        # A name of its own for each row: the list takes each name once.
        make_upload zip "ENDS$row.ZIP" FILE_ID.DIZ "${cases[row]}"
        first_stage "C:\\FILES\\UPLOADS\\ENDS$row.ZIP" "$upload_file"
        assert_status 0
        cmp "$SEEN" <(printf '%b' "${cases[row + 1]}")
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=${cases[row + 2]} "* ]]
    done
    # What QuillBox listed: every line on a line of its own, none with an LF inside.
    expect_listed ENDS0.ZIP One Two
    expect_listed ENDS3.ZIP One Two
    expect_listed ENDS6.ZIP One Two Three
    expect_listed ENDS9.ZIP One Two
    expect_listed ENDS12.ZIP 'One '$'\t' Two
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
        new_file_list
        cp "$BATS_TEST_TMPDIR/DESC.SDI" "$node_dir/DESC.SDI"
        first_stage 'C:\FILES\UPLOADS\MEMBER.ZIP' "$upload_file"
        assert_status 0
        expect_listed MEMBER.ZIP "$@"
        assert_file_list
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

    # What cannot be looked into is told apart, by its bytes and never by its name.
    printf 'Just text, no archive.\r\n' >"$uploads/MEMBER.ZIP"
    upload_file=$uploads/MEMBER.ZIP
    check_member not-an-archive 'Described by the board'
    [[ $stderr == *"the upload $upload_file is no archive: no FILE_ID.DIZ taken"* ]]
    printf '\x60\xea\x26\x00\x1e\x0b\x01\x02 an ARJ archive' >"$upload_file"
    check_member kind-not-read 'Described by the board'
    [[ $stderr == *"$upload_file is an archive of kind ARJ, which the stages do not read: no FILE_ID.DIZ taken"* ]]
    staging=$(mktemp -d "$BATS_TEST_TMPDIR/sealed.XXXXXX")
    printf 'A secret description\r\n' >"$staging/FILE_ID.DIZ"
    rm -f "$upload_file"
    (cd "$staging" && zip -q -P secret "$upload_file" FILE_ID.DIZ)
    check_member encrypted 'Described by the board'
    [[ $stderr == *"the upload $upload_file is encrypted: no FILE_ID.DIZ taken"* ]]
    head -c 200000 /dev/urandom >"$staging/FILE_ID.DIZ"
    # Cut off beside the drive, which may be a share that cannot truncate a file.
    (cd "$staging" && zip -q -0 whole.zip FILE_ID.DIZ)
    head -c 100000 "$staging/whole.zip" >"$upload_file"
    check_member damaged 'Described by the board'
    [[ $stderr == *'is a damaged archive ("Truncated '* ]]

    cmp "$outside" <(printf 'Not for the listing\r\n')
}

@test "an upload without FILE_ID.DIZ on a node without DESC.SDI is refused before QuillBox runs, in QuillBox's words" {
    make_upload zip BARE.ZIP README.TXT 'No description.\n'
    first_stage 'C:\FILES\UPLOADS\BARE.ZIP' "$upload_file"
    assert_status 5
    assert_said "QuillBox would end with 'Unable to open \WC30\WCWORK\NODE1\FILE_ID.DIZ or DESC.SDI'"
    assert_logged 1 'C:\FILES\UPLOADS\BARE.ZIP' - 5 'refused, QuillBox not run: the upload holds no FILE_ID.DIZ to take and the board wrote no DESC.SDI'
    [[ $(logged_kept_set) == "$drive/WC30/WCWORK/QBKEPT/REFUSED/NODE1-"* ]]
    assert_file_list
}

@test "QuillBox's own failure passes through as exit code 255" {
    mkdir "$node_dir/QUILLBOX.TMP"
    make_upload zip FAILS.ZIP FILE_ID.DIZ 'Never listed\r\n'
    first_stage 'C:\FILES\UPLOADS\FAILS.ZIP' "$upload_file"
    assert_status 255
    [[ $output == *'in line 500'* ]]
    assert_logged 1 'C:\FILES\UPLOADS\FAILS.ZIP' - 255 'not listed: QuillBox ended other than the first stage foresaw, a fault of the stages program to report: a failure'
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' quillbox="'*'in line 500'*'" not listed: QuillBox ended other than'* ]]
    assert_file_list
}

# --- stopping before QuillBox runs ---------------------------------------------------------

# Runs the first stage for the upload NEWGAME.ZIP (or the given arguments) and fails unless it
# stops with exit code 3 and the message, logged, before QuillBox has run: nothing is listed, and
# the node work directory is as it was but for the board's DESC.SDI, which has moved, byte for
# byte, into the kept set the log line names, so that the next upload on the node never gets
# it. The node is put back as it was, for the next row.
stops_before_quillbox() {
    stops_with node "$@"
}

# The same for a stop before the first stage reached the node (its id, its directory, the
# arguments, the log): the node is as it was, DESC.SDI included, and nothing is kept.
stops_before_the_node() {
    stops_with nothing "$@"
}

# The same for an upload that no retry can list: exit code 5, no retry line, and the set with
# the board's DESC.SDI in the refused sets' directory, where nothing retries it.
refused_before_quillbox() {
    stops_with refused "$@"
}

# REACHED is node or nothing, as above, or copied: the wait for the node ran out while another
# first stage held it, and the board's DESC.SDI went, copied, into a kept set with DOOR.SYS,
# the node left as it was.
stops_with() {
    local reached=$1 message=$2 kept code=3 words='not listed, QuillBox not run'
    shift 2
    [ "$#" -gt 0 ] || set -- 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file"
    [ "$reached" != refused ] || code=5 words='refused, QuillBox not run'
    local before=$BATS_TEST_TMPDIR/node-before
    rm -rf "$before"
    cp -Rp "$node_dir" "$before"
    first_stage "$@"
    assert_status "$code"
    assert_said "$message"
    assert_file_list
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" exit=$code kept="*" $words: "*"$message"* ]]
    kept=$(logged_kept_set)
    if [ "$reached" = refused ]; then
        [[ $stderr != *'to list it again'* ]]
        [ "$kept" = - ] || [[ $kept == "$drive/WC30/WCWORK/QBKEPT/REFUSED/NODE1-"* ]]
    fi
    if [ "$reached" = nothing ]; then
        assert_said 'nothing in the node work directory was touched'
        [ "$kept" = - ]
        diff -r "$before" "$node_dir"
    elif [ "$reached" = copied ]; then
        assert_said 'nothing in the node work directory was touched'
        diff -r "$before" "$node_dir"
        cmp "$before/DESC.SDI" "$kept/DESC.SDI"
        [ -e "$kept/DOOR.SYS" ]
    else
        diff -r -x DESC.SDI "$before" "$node_dir"
        [ ! -e "$node_dir/DESC.SDI" ]
        if [ -e "$before/DESC.SDI" ]; then
            cmp "$before/DESC.SDI" "$kept/DESC.SDI"
        fi
    fi
    rm -rf "$node_dir"
    cp -Rp "$before" "$node_dir"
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
    stops_before_the_node 'WCNODEID is not set'
    WCNODEID='' stops_before_the_node 'WCNODEID is not set'
    WCNODEID='1/../2' stops_before_the_node 'WCNODEID=1/../2 is not a node id'
    WCNODEID=7 stops_before_the_node 'no node work directory \WC30\WCWORK\NODE7'
    # U+0085 is a control character in C.UTF-8, a letter to no check run in the C locale.
    mkdir "$drive/WC30/WCWORK/NODE1"$'\xc2\x85'
    LC_ALL=C.UTF-8 WCNODEID=$'1\xc2\x85' stops_before_the_node "WCNODEID="$'1\xc2\x85'" is not a node id"
}

@test "stops: a node work directory reached through a symbolic link" {
    setup_upload
    # Copied and removed, not moved: a move off a network share copies extended attributes, and
    # listing them drops an smbnetfs mount for seconds.
    cp -Rp "$drive/WC30/WCWORK/NODE1" "$BATS_TEST_TMPDIR/real-node"
    rm -r "$drive/WC30/WCWORK/NODE1"
    ln -s "$BATS_TEST_TMPDIR/real-node" "$drive/WC30/WCWORK/NODE1"
    node_dir=$BATS_TEST_TMPDIR/real-node
    stops_before_the_node 'no node work directory \WC30\WCWORK\NODE1'
}

@test "an upload stopped on its name leaves the next one on the node none of its caller's words" {
    dos_lines "First caller's words" >"$node_dir/DESC.SDI"
    make_upload zip LONGNAME1.ZIP FILE_ID.DIZ 'Long name\r\n'
    first_stage 'C:\FILES\UPLOADS\LONGNAME1.ZIP' "$upload_file"
    assert_status 5
    assert_said 'is not a DOS 8.3 name'
    local kept
    kept=$(logged_kept_set)
    [[ $kept == "$drive/WC30/WCWORK/QBKEPT/REFUSED/"* ]]
    cmp "$kept/DESC.SDI" <(dos_lines "First caller's words")
    make_upload zip NEXT.ZIP FILE_ID.DIZ 'Next upload\r\n'
    first_stage 'C:\FILES\UPLOADS\NEXT.ZIP' "$upload_file"
    assert_status 0
    expect_listed NEXT.ZIP 'Next upload'
    assert_file_list
}

@test "stops: DOOR.SYS with Unix line ends, saying what to fix and leaving it unchanged" {
    setup_upload
    printf '%s\n' COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH' >"$node_dir/DOOR.SYS"
    refused_before_quillbox 'DOOR.SYS has Unix line ends'
    assert_said 'have the board write DOOR.SYS with DOS line ends (CR LF)'
    assert_said "(210 is QuillBox's stage that reads DOOR.SYS, not a line of the file)"
}

@test "stops: DOOR.SYS missing, or of fewer than ten lines" {
    setup_upload
    dos_lines COM1: 38400 8 1 38400 Y N Y Y >"$node_dir/DOOR.SYS"
    refused_before_quillbox 'DOOR.SYS has 9 lines'
    rm "$node_dir/DOOR.SYS"
    stops_before_quillbox 'no DOOR.SYS in'
}

@test "DOOR.SYS is read by QuillBox's line rules: its first ten lines must end in CR or CR LF, later ones as they like" {
    setup_upload
    local -a first_nine=(COM1: 38400 8 1 38400 Y N Y Y)
    # A bare LF in line 3 makes the file's line 11 the caller name.
    { dos_lines "${first_nine[@]:0:2}"; printf '8\n'; dos_lines "${first_nine[@]:3}" 'JOHN SMITH' 'SPRINGFIELD, OR'; } >"$node_dir/DOOR.SYS"
    refused_before_quillbox 'DOOR.SYS line 3 holds an LF that ends no line'
    assert_said 'a later line as the caller name'
    { dos_lines "${first_nine[@]}"; printf 'JOHN SMITH\n'; dos_lines 'SPRINGFIELD, OR'; } >"$node_dir/DOOR.SYS"
    refused_before_quillbox 'DOOR.SYS line 10 holds an LF that ends no line'
    assert_said 'the caller name would hold it'
    # 31 lines, the last alone ended by LF, as one board's drop-file writer makes them.
    { dos_lines "${first_nine[@]}" 'JOHN SMITH'; printf 'LINE %s\r\n' $(seq 11 30); printf 'LINE 31\n'; } >"$node_dir/DOOR.SYS"
    first_stage 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file"
    assert_status 0
    expect_listed NEWGAME.ZIP 'Described by the board' --- 'Star Trader'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\NEWGAME.ZIP' 2 0 listed
}

@test "QUILLBOX_DOOR_SYS: a board's drop file with Unix line ends reaches QuillBox as a CR LF copy, and is left as it is" {
    export SEEN=$BATS_TEST_TMPDIR/seen-DOOR.SYS
    spy_second_stage "cp \"\$QUILLBOX_DRIVE/WC30/WCWORK/NODE1/DOOR.SYS\" \"\$SEEN\""
    export QUILLBOX_DOOR_SYS=$BATS_TEST_TMPDIR/board/DOOR.SYS QUILLBOX_SECOND_STAGE_DUMP=1
    mkdir "${QUILLBOX_DOOR_SYS%/*}"
    printf '%s\n' COM1: 38400 8 1 38400 Y N Y Y 'MARY JONES' 'SPRINGFIELD, OR' 555-1212 >"$QUILLBOX_DOOR_SYS"
    cp "$QUILLBOX_DOOR_SYS" "$BATS_TEST_TMPDIR/board-before"
    local row before=$BATS_TEST_TMPDIR/node-before
    # The node's own DOOR.SYS, and none at all, are both as they were afterwards.
    for row in own none; do
        new_file_list
        [ "$row" = own ] || rm "$node_dir/DOOR.SYS"
        rm -rf "$before"
        cp -Rp "$node_dir" "$before"
        make_upload zip BOARD.ZIP FILE_ID.DIZ 'Star Trader\r\n'
        first_stage 'C:\FILES\UPLOADS\BOARD.ZIP' "$upload_file"
        assert_status 0
        [[ $output == *'caller MARY JONES'* ]]
        expect_listed BOARD.ZIP 'Star Trader'
        assert_file_list
        cmp "$SEEN" <(sed 's/$/\r/' "$BATS_TEST_TMPDIR/board-before")
        cmp "$QUILLBOX_DOOR_SYS" "$BATS_TEST_TMPDIR/board-before"
        diff -r "$before" "$node_dir"
    done
}

@test "QUILLBOX_DOOR_SYS: a DOOR32.SYS gives QuillBox the user's real name on line 10; one of neither shape is refused" {
    export SEEN=$BATS_TEST_TMPDIR/seen-DOOR.SYS
    spy_second_stage "cp \"\$QUILLBOX_DRIVE/WC30/WCWORK/NODE1/DOOR.SYS\" \"\$SEEN\""
    export QUILLBOX_DOOR_SYS=$BATS_TEST_TMPDIR/board/DOOR32.SYS
    mkdir "${QUILLBOX_DOOR_SYS%/*}"
    # Comm type, socket, speed, software, record, real name, alias, security, minutes,
    # emulation, node.
    printf '%s\n' 2 412 38400 'Wildcat! 3.0' 17 'MARY JONES' MJ 10 60 1 1 >"$QUILLBOX_DOOR_SYS"
    make_upload zip BOARD.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    QUILLBOX_SECOND_STAGE_DUMP=1 first_stage 'C:\FILES\UPLOADS\BOARD.ZIP' "$upload_file"
    assert_status 0
    [[ $output == *'caller MARY JONES'* ]]
    [ "$(sed -n '10p' "$SEEN")" = $'MARY JONES\r' ]
    expect_listed BOARD.ZIP 'Star Trader'
    assert_file_list
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' caller="MARY JONES" '* ]]

    printf '%s\r\n' 7 412 38400 'Wildcat! 3.0' 17 'MARY JONES' MJ 10 60 1 1 >"$QUILLBOX_DOOR_SYS"
    setup_upload
    refused_before_quillbox "$QUILLBOX_DOOR_SYS is neither a DOOR.SYS nor a DOOR32.SYS: line 1 is 7, not a comm type"
    [[ $(tail -n 1 "$QUILLBOX_LOG") != *'to list it again'* ]]
}

@test "stops: a caller name holding a character QuillBox refuses, naming it and line 10" {
    setup_upload
    local character
    for character in '<' '>' '|'; do
        make_node 1 "JOHN $character SMITH"
        refused_before_quillbox "the caller name on line 10 of $node_dir/DOOR.SYS holds $character"
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" caller=\"JOHN $character SMITH\" "* ]]
    done
}

@test "stops: a DOS path and a host path that are not the same upload, naming both" {
    setup_upload
    local newgame=$upload_file
    make_upload zip OTHER.ZIP FILE_ID.DIZ 'Another upload\r\n'
    stops_before_quillbox "the upload's host path $newgame is not the file C:\\FILES\\UPLOADS\\OTHER.ZIP names, $upload_file" \
        'C:\FILES\UPLOADS\OTHER.ZIP' "$newgame"
    stops_before_quillbox 'the upload C:\FILES\UPLOADS\MISMATCH.ZIP is not there: no file MISMATCH.ZIP in' \
        'C:\FILES\UPLOADS\MISMATCH.ZIP' "$newgame"
    stops_before_quillbox 'the upload C:\FILES\NEW\GAME.ZIP is not there: no directory NEW in' 'C:\FILES\NEW\GAME.ZIP'
}

@test "a stop before the run leaves the board's DESC.SDI to no later upload on the node" {
    dos_lines 'tarball' >"$node_dir/DESC.SDI"
    make_upload zip STOPPED.ZIP FILE_ID.DIZ 'Stopped upload\r\n'
    COMSPEC=/bin/sh first_stage 'C:\FILES\UPLOADS\STOPPED.ZIP' "$upload_file"
    assert_status 3
    make_upload zip DEMO.ZIP FILE_ID.DIZ 'Demo upload\r\n'
    first_stage 'C:\FILES\UPLOADS\DEMO.ZIP' "$upload_file"
    assert_status 0
    expect_listed DEMO.ZIP 'Demo upload'
    assert_file_list
}

@test "a DESC.SDI with Unix line ends is listed by its lines, and the board's own leaves the node" {
    printf 'Described on Unix\nSecond line\n' >"$node_dir/DESC.SDI"
    make_upload zip UNIX.ZIP README.TXT 'No description.\n'
    first_stage 'C:\FILES\UPLOADS\UNIX.ZIP' "$upload_file"
    assert_status 0
    expect_listed UNIX.ZIP 'Described on Unix' 'Second line'
    assert_file_list
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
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
    refused_before_quillbox 'holds a slash' "$upload_file"
    refused_before_quillbox 'holds a slash' 'C:\FILES\UPLOADS\/?'
    refused_before_quillbox 'not a DOS 8.3 name' 'C:\FILES\UPLOADS\VERYLONGNAME.ZIP' "$upload_file"
    refused_before_quillbox 'not a DOS 8.3 name' 'C:\FILES\UPLOADS\NEW GAME.ZIP' "$upload_file"
    refused_before_quillbox 'has no directory' NEWGAME.ZIP "$upload_file"
    refused_before_quillbox 'has no directory' 'C:UP.ZIP' "$upload_file"
    refused_before_quillbox 'unknown option --version' --version
    refused_before_quillbox 'expected DOS-PATH [HOST-PATH-OF-UPLOAD], got 3 arguments' 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file" extra
    stops_before_quillbox 'the upload /nonexistent/NEWGAME.ZIP is not a readable file' 'C:\FILES\UPLOADS\NEWGAME.ZIP' /nonexistent/NEWGAME.ZIP
}

@test "stops: no program, or a log that cannot be written" {
    setup_upload
    QUILLBOX=/nonexistent/quillbox stops_before_quillbox 'QUILLBOX=/nonexistent/quillbox is not an executable program'
    # Nothing to log to: the reason goes to standard error alone, and the board's DESC.SDI still
    # leaves the node for the upload's kept set.
    local before=$BATS_TEST_TMPDIR/node-before-log kept
    cp -Rp "$node_dir" "$before"
    QUILLBOX_LOG=/nonexistent/quillbox.log first_stage 'C:\FILES\UPLOADS\NEWGAME.ZIP' "$upload_file"
    assert_status 3
    assert_said 'cannot append to QUILLBOX_LOG=/nonexistent/quillbox.log'
    diff -r -x DESC.SDI "$before" "$node_dir"
    [ ! -e "$node_dir/DESC.SDI" ]
    kept=${stderr##* kept=}
    kept=${kept%% *}
    cmp "$before/DESC.SDI" "$kept/DESC.SDI"
}

@test "--help and -h print the usage and run nothing" {
    setup_upload
    local before=$BATS_TEST_TMPDIR/node-before
    cp -Rp "$node_dir" "$before"
    prints_usage() {
        run --separate-stderr "$scripts/quilbx1.sh" "$@"
        assert_status 0
        [[ $output == 'usage: quilbx1.sh DOS-PATH [HOST-PATH-OF-UPLOAD]'* ]]
        [[ $output == *'  4    not listed: QuillBox ran, but the second stage failed or did not report back'* ]]
        [[ $output == *'  QUILLBOX_FILE_LIST '* ]]
        [[ $output == *'  QUILLBOX_DOOR_SYS '* ]]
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
    # A list that cannot be opened for writing, whoever runs the tests.
    mkdir "$BATS_TEST_TMPDIR/FILES.DIR"
    QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/FILES.DIR second_stage_fails "cannot append to the file list $BATS_TEST_TMPDIR/FILES.DIR" 'failed with exit code 1' 2
}

@test "an upload whose file name the list holds already is not listed again: exit code 5, the list unchanged" {
    make_upload zip TWICE.ZIP FILE_ID.DIZ 'First copy\r\n'
    first_stage 'C:\FILES\UPLOADS\TWICE.ZIP' "$upload_file"
    assert_status 0
    expect_listed TWICE.ZIP 'First copy'
    make_upload zip TWICE.ZIP FILE_ID.DIZ 'Second copy\r\n'
    dos_lines "The second caller's words" >"$node_dir/DESC.SDI"
    first_stage 'C:\FILES\UPLOADS\TWICE.ZIP' "$upload_file"
    assert_status 5
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\TWICE.ZIP' 2 5 'refused: already listed'
    refused_apart "The second caller's words"
    next_upload_is_listed
}

# --- refused uploads -------------------------------------------------------------------------

# Fails unless the last run refused its upload for good: no retry line, and its set, holding the
# board's DESC.SDI of these words, in the refused sets' directory and nowhere else; a retry of
# it lists nothing and says why.
refused_apart() {
    local words=$1 kept line
    line=$(tail -n 1 "$QUILLBOX_LOG")
    [[ $line == *' exit=5 kept='* ]]
    [[ $line == *'; no retry can list it, so its set is kept apart from those to retry' ]]
    [[ $line != *'to list it again'* ]]
    assert_said 'no retry can change this'
    kept=$(logged_kept_set)
    [[ $kept == "$drive/WC30/WCWORK/QBKEPT/REFUSED/NODE1-"* ]]
    cmp "$kept/DESC.SDI" <(dos_lines "$words")
    [ -z "$(find "$drive/WC30/WCWORK/QBKEPT" -mindepth 1 -maxdepth 1 -name 'NODE1-*')" ]
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    first_stage --retry "$kept"
    assert_status 5
    assert_said "the upload of the kept set $kept was refused, and no retry can list it: "
    [ -d "$kept" ]
}

# Fails unless the next upload on node 1, from a caller of an ordinary name, is listed with its
# own description alone.
next_upload_is_listed() {
    make_node 1
    make_upload zip NEXT.ZIP FILE_ID.DIZ 'Next upload\r\n'
    first_stage 'C:\FILES\UPLOADS\NEXT.ZIP' "$upload_file"
    assert_status 0
    expect_listed NEXT.ZIP 'Next upload'
    assert_file_list
}

@test "refused: a caller name too long for the second stage's command, as peer-written drop files have" {
    local caller
    caller=$(printf 'J%.0s' $(seq 120))
    make_node 1 "$caller"
    dos_lines "The long-named caller's words" >"$node_dir/DESC.SDI"
    make_upload zip LONGCALL.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    first_stage 'C:\FILES\UPLOADS\LONGCALL.ZIP' "$upload_file"
    assert_status 5
    assert_said "the second stage's command for the caller name on line 10 of DOOR.SYS (120 characters) would be 133 characters, more than the 124 DOS holds: QuillBox would run no second stage and end with 'ERROR: Unable to open QUILBX2.BAT'"
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" caller=$caller "* ]]
    refused_apart "The long-named caller's words"
    next_upload_is_listed
}

@test "refused: a caller name holding a character QuillBox refuses" {
    make_node 1 'JOHN | SMITH'
    dos_lines "The piped caller's words" >"$node_dir/DESC.SDI"
    make_upload zip PIPED.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    first_stage 'C:\FILES\UPLOADS\PIPED.ZIP' "$upload_file"
    assert_status 5
    assert_said "holds |, which QuillBox refuses: it would run no second stage and end with 'ERROR: Unable to open QUILBX2.BAT'"
    refused_apart "The piped caller's words"
    next_upload_is_listed
}

@test "refused: an upload in a directory that is no area, in QuillBox's words" {
    uploads=$drive/FILES/ELSEWHERE
    mkdir "$uploads"
    make_upload zip ASTRAY.ZIP FILE_ID.DIZ 'Astray\r\n'
    uploads=$drive/FILES/UPLOADS
    dos_lines "The astray caller's words" >"$node_dir/DESC.SDI"
    first_stage 'C:\FILES\ELSEWHERE\ASTRAY.ZIP' "$upload_file"
    assert_status 5
    assert_said "no area of FILEAREA.DAT has the upload's directory C:\FILES\ELSEWHERE\: QuillBox would end with 'No area for path C:\FILES\ELSEWHERE\ found'"
    [[ $output != *'No area for path'* ]]
    refused_apart "The astray caller's words"
    next_upload_is_listed
}

# --- kept sets and retries -------------------------------------------------------------------

@test "a retry after a failed second stage lists the entry the first try would have, once" {
    local diz kept
    # With FILE_ID.DIZ, and without: DESC.SDI is all that describes the second upload.
    for diz in 'Star Trader' ''; do
        new_file_list
        dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
        if [ -n "$diz" ]; then
            make_upload zip RETRY.ZIP FILE_ID.DIZ "$diz\r\n"
            expect_listed RETRY.ZIP 'Described by the board' --- "$diz"
        else
            make_upload zip RETRY.ZIP README.TXT 'No description.\n'
            expect_listed RETRY.ZIP 'Described by the board'
        fi
        QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/missing/FILES.BBS first_stage 'C:\FILES\UPLOADS\RETRY.ZIP' "$upload_file"
        assert_status 4
        kept=$(logged_kept_set)
        [ -d "$kept" ]
        assert_said "; to list it again: $scripts/quilbx1.sh --retry $kept"
        first_stage --retry "$kept"
        assert_status 0
        assert_file_list
        assert_logged 1 'C:\FILES\UPLOADS\RETRY.ZIP' 2 0 'listed: the second stage took the upload$'
        [ ! -e "$kept" ]
        first_stage --retry "$kept"
        assert_status 3
        assert_said "there is no kept set $kept"
        assert_file_list
    done
}

@test "a retry after a stop lists the upload with the kept DESC.SDI and caller, FILE_ID.DIZ taken from the upload then" {
    export SEEN=$BATS_TEST_TMPDIR/seen-DOOR.SYS
    spy_second_stage "cp \"\$QUILLBOX_DRIVE/WC30/WCWORK/NODE1/DOOR.SYS\" \"\$SEEN\""
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    make_upload zip STOPPED.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    COMSPEC=/bin/sh first_stage 'C:\FILES\UPLOADS\STOPPED.ZIP' "$upload_file"
    assert_status 3
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' file_id=not-looked-for '* ]]
    local kept
    kept=$(logged_kept_set)
    # Meanwhile the node serves another caller.
    make_node 1 'MARY JONES'
    cp "$node_dir/DOOR.SYS" "$BATS_TEST_TMPDIR/DOOR.SYS-now"
    first_stage --retry "$kept"
    assert_status 0
    expect_listed STOPPED.ZIP 'Described by the board' --- 'Star Trader'
    assert_file_list
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' caller="JOHN SMITH" file_id=taken '* ]]
    cmp "$SEEN" <(dos_lines COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH')
    cmp "$node_dir/DOOR.SYS" "$BATS_TEST_TMPDIR/DOOR.SYS-now"
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    [ ! -e "$kept" ]
}

@test "the retry line the log prints lists the upload as it stands, with WCNODEID unset" {
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    make_upload zip PRINTED.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    COMSPEC=/bin/sh first_stage 'C:\FILES\UPLOADS\PRINTED.ZIP' "$upload_file"
    assert_status 3
    local line retry
    line=$(tail -n 1 "$QUILLBOX_LOG")
    retry=${line##*; to list it again: }
    [[ $retry == "$scripts/quilbx1.sh --retry $(logged_kept_set)" ]]
    run --separate-stderr env -u WCNODEID PATH="$scripts:$PATH" sh -c "$retry"
    assert_status 0
    expect_listed PRINTED.ZIP 'Described by the board' --- 'Star Trader'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\PRINTED.ZIP' 2 0 'listed: the second stage took the upload$'
}

@test "the retry line runs as printed in a fresh shell, from another directory, with only the board's own settings" {
    # The board's tree as installed: the entry points with the programs beside them, so that
    # nothing but where the retry line names quilbx1.sh tells where they are.
    local installed=$BATS_TEST_TMPDIR/board/share/quillbox/linux
    mkdir -p "$installed"
    cp "$scripts/quilbx1.sh" "$scripts/quilbx2.sh" "$interpreter_program" "$QUILLBOX" "$QUILLBOX_STAGES" "$installed/"
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    make_upload zip FRESH.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/missing/FILES.BBS run --separate-stderr "$installed/quilbx1.sh" 'C:\FILES\UPLOADS\FRESH.ZIP' "$upload_file"
    assert_status 4
    local line retry
    line=$(tail -n 1 "$QUILLBOX_LOG")
    retry=${line##*; to list it again: }
    [[ $retry == "$installed/quilbx1.sh --retry $(logged_kept_set)" ]]
    assert_said "; to list it again: $retry"
    # Another node's caller is on the node meanwhile.
    make_node 1 'MARY JONES'
    cd /
    run --separate-stderr env -i PATH=/usr/bin:/bin HOME="$HOME" QUILLBOX_DRIVE="$drive" \
        QUILLBOX_FILEAREA="$QUILLBOX_FILEAREA" QUILLBOX_FILE_LIST="$QUILLBOX_FILE_LIST" \
        QUILLBOX_LOG="$QUILLBOX_LOG" sh -c "$retry"
    assert_status 0
    expect_listed FRESH.ZIP 'Described by the board' --- 'Star Trader'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\FRESH.ZIP' 2 0 'listed: the second stage took the upload$'
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *' caller="JOHN SMITH" '* ]]
}

@test "a retry gives the kept DESC.SDI CR LF line ends as the first try did, and keeps it as the board wrote it" {
    printf 'Described on Unix\n' >"$node_dir/DESC.SDI"
    make_upload zip UNIX.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    COMSPEC=/bin/sh first_stage 'C:\FILES\UPLOADS\UNIX.ZIP' "$upload_file"
    assert_status 3
    local kept
    kept=$(logged_kept_set)
    cmp "$kept/DESC.SDI" <(printf 'Described on Unix\n')
    [ -z "$(find "$node_dir" -mindepth 1 ! -name DOOR.SYS)" ]
    first_stage --retry "$kept"
    assert_status 0
    expect_listed UNIX.ZIP 'Described on Unix' --- 'Star Trader'
    assert_file_list
}

@test "a kept set is the board user's own and holds no more of DOOR.SYS than its first ten lines" {
    local -a first_ten=(COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH')
    dos_lines "${first_ten[@]}" 'SPRINGFIELD, OR' 555-1212 555-1213 SECRET 30 12 >"$node_dir/DOOR.SYS"
    make_upload zip KEPT.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    COMSPEC=$(type -P true) first_stage 'C:\FILES\UPLOADS\KEPT.ZIP' "$upload_file"
    assert_status 4
    local kept
    kept=$(logged_kept_set)
    [ "$(stat -c %a "$kept")" = 700 ]
    cmp "$kept/DOOR.SYS" <(dos_lines "${first_ten[@]}")
    run ! grep -rq SECRET "$kept"
}

# --- two first stages on one node --------------------------------------------------------------

@test "two first stages for one node at once: the second waits for the first, and both are listed" {
    export ORDER=$BATS_TEST_TMPDIR/order
    # shellcheck disable=SC2016 # the spy's own text, expanded when it runs
    spy_second_stage 'echo start >>"$ORDER"; sleep 0.5; echo end >>"$ORDER"'
    dos_lines COM1: 38400 8 1 38400 Y N Y Y 'JOHN SMITH' >"$node_dir/DOOR.SYS"
    make_upload zip ONE.ZIP FILE_ID.DIZ 'First at once\r\n'
    local one=$upload_file
    make_upload zip TWO.ZIP FILE_ID.DIZ 'Second at once\r\n'
    local two=$upload_file out=$BATS_TEST_TMPDIR
    "$scripts/quilbx1.sh" 'C:\FILES\UPLOADS\ONE.ZIP' "$one" >"$out/one.out" 2>"$out/one.err" &
    local first=$!
    "$scripts/quilbx1.sh" 'C:\FILES\UPLOADS\TWO.ZIP' "$two" >"$out/two.out" 2>"$out/two.err" &
    local second=$!
    local first_status=0 second_status=0
    wait "$first" || first_status=$?
    wait "$second" || second_status=$?
    cat "$out/one.err" "$out/two.err"
    [ "$first_status" -eq 0 ]
    [ "$second_status" -eq 0 ]
    # One second stage ran from start to end, then the other.
    [ "$(paste -s -d ' ' "$ORDER")" = 'start end start end' ]
    expect_listed ONE.ZIP 'First at once'
    expect_listed TWO.ZIP 'Second at once'
    diff <(sort "$BATS_TEST_TMPDIR/expected-list") <(sort "$QUILLBOX_FILE_LIST")
}

@test "stops: another first stage holds the node longer than QUILLBOX_NODE_WAIT" {
    setup_upload
    local lock=$drive/WC30/WCWORK/QBKEPT/NODE1.LCK
    mkdir -p "${lock%/*}"
    # The lock is held by the sleep itself, so that ending it ends the hold.
    (
        exec 9>"$lock"
        flock 9
        touch "$BATS_TEST_TMPDIR/held"
        exec sleep 30
    ) >/dev/null 2>&1 3>&- &
    local holder=$!
    while [ ! -e "$BATS_TEST_TMPDIR/held" ]; do sleep 0.05; done
    # The board wrote this upload's DESC.SDI while the other one ran: copied, not taken.
    QUILLBOX_NODE_WAIT=1 stops_with copied 'another first stage has been running on node 1 for 1 s: gave up waiting for it'
    kill "$holder"
}

# --- where the scripts find QuillBox ---------------------------------------------------------

@test "installed, the first stage finds QuillBox and the stages program next to itself, in its tree's bin/ or on PATH" {
    local root=$BATS_TEST_TMPDIR/root elsewhere=$BATS_TEST_TMPDIR/elsewhere
    local installed=$root/share/quillbox/linux bin=$root/bin
    mkdir -p "$installed" "$bin" "$root/lib/quillbox" "$elsewhere"
    cp "$scripts/quilbx1.sh" "$scripts/quilbx2.sh" "$installed/"
    # The interpreter where the tree keeps it, found there whatever the layout of the others.
    cp "$interpreter_program" "$root/lib/quillbox/"
    local program=$QUILLBOX stages=$QUILLBOX_STAGES
    unset QUILLBOX QUILLBOX_STAGES
    local -a layouts=(
        # quillbox in | quillbox-stages in | upload
        "$installed" "$installed" NEXT.ZIP
        "$bin" "$bin" INBIN.ZIP
        "$bin" "$installed" MIXED.ZIP
        "$elsewhere" "$elsewhere" ONPATH.ZIP
        "$elsewhere" "$bin" SPLIT.ZIP
    )
    local row name
    for ((row = 0; row < ${#layouts[@]}; row += 3)); do
        name=${layouts[row + 2]}
        rm -f "$installed/quillbox" "$installed/quillbox-stages" "$bin/quillbox" "$bin/quillbox-stages" \
            "$elsewhere/quillbox" "$elsewhere/quillbox-stages"
        cp "$program" "${layouts[row]}/quillbox"
        cp "$stages" "${layouts[row + 1]}/quillbox-stages"
        make_upload zip "$name" FILE_ID.DIZ "Found as $name\r\n"
        PATH=$elsewhere:$PATH run --separate-stderr "$installed/quilbx1.sh" "C:\\FILES\\UPLOADS\\$name" "$upload_file"
        assert_status 0
        expect_listed "$name" "Found as $name"
    done
    assert_file_list
}

@test "installed, without the stages program anywhere the first stage says where it looked" {
    local installed=$BATS_TEST_TMPDIR/root/share/quillbox/linux
    mkdir -p "$installed"
    cp "$scripts/quilbx1.sh" "$installed/"
    unset QUILLBOX QUILLBOX_STAGES
    PATH=/usr/bin:/bin run --separate-stderr "$installed/quilbx1.sh" 'C:\FILES\UPLOADS\NONE.ZIP'
    assert_status 3
    assert_said "quilbx1.sh: the stages program quillbox-stages is not installed: not next to $installed, not in the bin/ it was installed with, not on PATH"
}
