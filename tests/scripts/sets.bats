#!/usr/bin/env bats
# The sets command of the stages program, run as a sysop runs it, on the sets a real first stage
# kept on a board laid out on a temporary drive.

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

@test "sets lists what the first stage kept, oldest first, and removes only sets whose node no stage holds" {
    local sets=$drive/WC30/WCWORK/QBKEPT kept
    dos_lines 'Described by the board' >"$node_dir/DESC.SDI"
    make_upload zip KEPT.ZIP FILE_ID.DIZ 'Star Trader\r\n'
    QUILLBOX_FILE_LIST=$BATS_TEST_TMPDIR/missing/FILES.BBS first_stage 'C:\FILES\UPLOADS\KEPT.ZIP' "$upload_file"
    assert_status 4
    kept=$(logged_kept_set)
    # A set an older version kept years ago on node 2: its record names no caller or reason.
    local old=$sets/NODE2-20200101-000000
    mkdir "$old"
    printf '%s\n' 'C:\FILES\UPLOADS\OLD.ZIP' 2 taken >"$old/UPLOAD"
    dos_lines COM1: 38400 8 2 38400 Y N Y Y 'MARY JONES' >"$old/DOOR.SYS"

    run --separate-stderr "$QUILLBOX_STAGES" sets
    assert_status 0
    [ "${#lines[@]}" -eq 2 ]
    [[ ${lines[0]} =~ ^age=[0-9]+d\ node=2\ state=kept\ upload=C:\\FILES\\UPLOADS\\OLD.ZIP\ caller=\"MARY\ JONES\"\ reason=-\ set=$old$ ]]
    [[ ${lines[1]} =~ ^age=[0-9]+m\ node=1\ state=kept\ upload=C:\\FILES\\UPLOADS\\KEPT.ZIP\ caller=\"JOHN\ SMITH\"\ reason=\"not\ listed:\ the\ second\ stage\ failed\ with\ exit\ code\ 1.*\"\ set=$kept$ ]]

    # While a stage holds node 1, its set stays, now a second old or more; node 2's goes.
    sleep 1
    (
        exec 9>"$sets/NODE1.LCK"
        flock 9
        touch "$BATS_TEST_TMPDIR/held"
        exec sleep 30
    ) >/dev/null 2>&1 3>&- &
    local holder=$!
    while [ ! -e "$BATS_TEST_TMPDIR/held" ]; do sleep 0.05; done
    run --separate-stderr "$QUILLBOX_STAGES" sets --remove-older-than 0m
    kill "$holder"
    assert_status 1
    [ "$output" = "removed $old" ]
    assert_said "not removed: $kept: a stage runs on node 1 now"
    [ ! -e "$old" ]
    [ -f "$kept/UPLOAD" ]

    # Nothing that is no set is removed.
    run --separate-stderr "$QUILLBOX_STAGES" sets --remove "$sets/NODE1.LCK"
    assert_status 1
    assert_said "not removed: $sets/NODE1.LCK is no set in $sets"
    [ -f "$sets/NODE1.LCK" ]

    run --separate-stderr "$QUILLBOX_STAGES" sets --remove "${kept##*/}"
    assert_status 0
    [ "$output" = "removed $kept" ]
    [ ! -e "$kept" ]
    first_stage --retry "$kept"
    assert_status 3
    assert_said "there is no kept set $kept"
    run --separate-stderr "$QUILLBOX_STAGES" sets
    assert_status 0
    [ "$output" = "no sets in $sets" ]
}
