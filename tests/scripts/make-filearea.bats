#!/usr/bin/env bats
# make-filearea: the FILEAREA.DAT it writes, read back byte by byte and by QuillBox itself, and
# the area lists it refuses.

# DOS paths end in a backslash inside single quotes (SC1003); every test runs in a subshell of
# its own, as bats means it to (SC2030, SC2031); status, output and stderr are set by bats'
# run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2030,SC2031,SC2154

load helpers

setup() {
    list=$BATS_TEST_TMPDIR/areas.txt
    dat=$BATS_TEST_TMPDIR/FILEAREA.DAT
}

# The bytes COUNT bytes from OFFSET on, as hexadecimal pairs without blanks.
bytes_at() {
    od -A n -v -t x1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}

# Fails unless record NUMBER of FILE holds PATH: its length at byte 31, its text from byte 32,
# and zero bytes everywhere else in the 303.
assert_record() {
    local file=$1 number=$2 path=$3 start
    start=$(((number - 1) * 303))
    local zeros_before zeros_after
    zeros_before=$(bytes_at "$file" "$start" 31)
    [ "$zeros_before" = "$(printf '00%.0s' {1..31})" ]
    [ "$(bytes_at "$file" $((start + 31)) 1)" = "$(printf '%02x' "${#path}")" ]
    [ "$(dd if="$file" bs=1 skip=$((start + 32)) count="${#path}" status=none)" = "$path" ]
    zeros_after=$(bytes_at "$file" $((start + 32 + ${#path})) $((303 - 32 - ${#path})))
    [ -z "${zeros_after//0/}" ]
}

@test "each line becomes a 303-byte record: zero block, length at byte 31, the path from byte 32, zero padding" {
    local longest
    longest=C:\\$(printf 'A%.0s' {1..63})\\
    [ "${#longest}" -eq 67 ]
    local -a paths=('C:\FILES\GAMES\' '\' 'D:\UP\' "$longest" 'C:\'$'\xc4''RGER\')
    printf '%s\n' "${paths[@]}" >"$list"
    run "$scripts/make-filearea" "$list" "$dat"
    assert_status 0
    [ "$(wc -c <"$dat")" -eq $((303 * ${#paths[@]})) ]
    local number
    for number in $(seq "${#paths[@]}"); do
        assert_record "$dat" "$number" "${paths[number - 1]}"
    done
}

@test "QuillBox finds every area of a list made by make-filearea under its line number" {
    setup_board
    make_node 1
    export WCNODEID=1
    export QUILLBOX_SECOND_STAGE_STATUS=$BATS_TEST_TMPDIR/status
    # As the first stage starts QuillBox: its interpreter finds quilbx2.sh beside quilbx1.sh.
    export COMSPEC=$interpreter_program QUILLBOX_ENTRY_POINT=$scripts/quilbx1.sh
    printf '%s\r\n' 'C:\FILES\UPLOADS\HOLD\' 'C:\FILES\' 'C:\FILES\UPLOADS\' 'D:\' >"$list"
    run "$scripts/make-filearea" "$list" "$dat"
    assert_status 0
    local directory expected=1
    for directory in 'C:\FILES\UPLOADS\HOLD\' 'C:\FILES\' 'C:\FILES\UPLOADS\' 'D:\'; do
        cp "$dat" "$node_dir/FILEAREA.DAT"
        # The same upload in every area: a list of its own each time, or it is listed already.
        rm -f "$QUILLBOX_FILE_LIST"
        dos_lines 'Described' >"$node_dir/DESC.SDI"
        run "$QUILLBOX" "${directory}NEW.ZIP"
        assert_status 0
        [ "$(cat "$QUILLBOX_SECOND_STAGE_STATUS")" = "0 $expected" ]
        expected=$((expected + 1))
    done
}

@test "an area list with CR LF line ends gives the same file as one with LF line ends" {
    printf '%s\n' 'C:\FILES\GAMES\' 'C:\FILES\UTILS\' >"$list"
    "$scripts/make-filearea" "$list" "$dat"
    printf '%s\r\n' 'C:\FILES\GAMES\' 'C:\FILES\UTILS\' >"$list.dos"
    "$scripts/make-filearea" "$list.dos" "$dat.dos"
    cmp "$dat" "$dat.dos"
}

@test "a line QuillBox could never match is refused with its line number, and the old file stays" {
    printf 'the old list' >"$dat"
    refuses() {
        local message=$1
        shift
        printf '%s\n' 'C:\FILES\GAMES\' "$@" >"$list"
        run --separate-stderr "$scripts/make-filearea" "$list" "$dat"
        assert_status 1
        assert_said "$message"
        [ "$(cat "$dat")" = 'the old list' ]
    }
    refuses 'has 68 characters; a record holds at most 67' "C:\\FILES\\UPLOADS\\$(printf 'X%.0s' {1..50})\\"
    refuses 'line 2: c:\files\ holds lower-case letters' 'c:\files\'
    refuses 'line 2: C:\FILES does not end in a backslash' 'C:\FILES'
    refuses 'line 2: C:/FILES/ holds a slash' 'C:/FILES/'
    refuses 'line 3: C:\FILES\GAMES\ is area 1 already' 'C:\UP\' 'C:\FILES\GAMES\'
    refuses 'line 2 is empty' '' 'C:\UP\'
    refuses 'line 2 holds a control character' $'C:\\UP\t\\'
    : >"$list"
    run --separate-stderr "$scripts/make-filearea" "$list" "$dat"
    assert_status 1
    assert_said 'lists no area'
}

@test "a list of more areas than an area number can count is refused" {
    seq 32768 | sed 's/.*/C:\\A&\\/' >"$list"
    run --separate-stderr "$scripts/make-filearea" "$list" "$dat"
    assert_status 1
    assert_said 'more than 32767 areas'
    [ ! -e "$dat" ]
}
