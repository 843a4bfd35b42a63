#!/usr/bin/env bats
# FILE_ID.DIZ files in the shapes archives carry them, each zipped as an upload and listed
# through quilbx1.sh, QuillBox and the sample second stage: the file list must hold, byte for
# byte, the entry file-id-corpus/<shape>.listed, which shows what a caller reads of it.

# Status and stderr are set by bats' run, the board's names by helpers.bash through bats' load
# (SC2154).
# shellcheck disable=SC2154

load helpers

setup() {
    setup_board
    make_node 1
    export WCNODEID=1
}

@test "real FILE_ID.DIZ shapes are listed tidied, as a caller should read them" {
    local corpus=$BATS_TEST_DIRNAME/file-id-corpus row shape upload desc_sdi staging
    local -a rows=(
        # shape | upload | the board's one-line DESC.SDI (- for none)
        'logo-cp437|LOGO.ZIP|Star Trader 2.1, a space trading door'
        'utf8-box|UTF8BOX.ZIP|-'
        'one-line|ONELINE.ZIP|-'
        'tabs|TABS.ZIP|-'
        'leading-blanks|BLANKS.ZIP|-'
        'ansi-colours|ANSI.ZIP|-'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r shape upload desc_sdi <<<"$row"
        echo "shape: $shape"
        staging=$(mktemp -d "$BATS_TEST_TMPDIR/$shape.XXXXXX")
        cp "$corpus/$shape.diz" "$staging/FILE_ID.DIZ"
        pack zip "$upload" "$staging"
        new_file_list
        if [ "$desc_sdi" != - ]; then
            dos_lines "$desc_sdi" >"$node_dir/DESC.SDI"
        fi
        first_stage "C:\\FILES\\UPLOADS\\$upload" "$upload_file"
        assert_status 0
        cp "$corpus/$shape.listed" "$BATS_TEST_TMPDIR/expected-list"
        assert_file_list
        [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=taken-tidied area=2 exit=0 "* ]]
    done
}

@test "asked for the bytes as they are, the listing shows what QuillBox makes of them" {
    export QUILLBOX_DIZ_AS_IS=1
    local staging
    staging=$(mktemp -d "$BATS_TEST_TMPDIR/as-is.XXXXXX")
    cp "$BATS_TEST_DIRNAME/file-id-corpus/leading-blanks.diz" "$staging/FILE_ID.DIZ"
    pack zip BLANKS.ZIP "$staging"
    first_stage 'C:\FILES\UPLOADS\BLANKS.ZIP' "$upload_file"
    assert_status 0
    expect_listed BLANKS.ZIP '' '  ' '   GALAXY MAIL 3.0   ' '' '' '' \
        ' Offline mail reader for QWK packets.   ' '' '' 'Features:' \
        ' * Threads and reply chains' ' * Tag lines by the hundred' ' * Address book' \
        ' * Packets from any QWK board' ' * Replies packed in one keypress'
    assert_file_list
    [[ $(tail -n 1 "$QUILLBOX_LOG") == *" file_id=taken area=2 exit=0 "* ]]
}
