#!/usr/bin/env bats
# The shipped Windows batch files and programs under Wine, wired the whole way a board wires
# them: QUILBX1.BAT starts QBSTAGES.EXE, which prepares the node and runs QUILLBOX.EXE; that
# starts Wine's own cmd.exe (the ComSpec Wine sets) on QUILBX2.BAT, whose QBSTAGES.EXE appends
# the entry to the file list and reports back. The board is a folder of its own mapped to a
# drive letter, with the programs and batch files in S:\BOARD and two nodes. Only what the
# board sees is checked: the console, the exit code seen from here, the file lists, the log
# and the files left behind. The console is read through a pipe; a terminal would make Wine
# convert code pages.
#
# QUILLBOX_EXE and QUILLBOX_STAGES_EXE are the built programs. WINEPREFIX must name a prefix
# of the build's own: a drive letter is mapped in it.

load lha_stored
load quillbox_runs

readonly letter=s:
readonly banner='QuillBox! version 1.0'
readonly uploads='S:\FILES\UPLOADS'

setup_file() {
    if [ -z "${QUILLBOX_EXE:-}" ] || [ -z "${QUILLBOX_STAGES_EXE:-}" ] ||
        [ -z "${WINEPREFIX:-}" ]; then
        echo "QUILLBOX_EXE, QUILLBOX_STAGES_EXE and WINEPREFIX must be set" >&2
        return 1
    fi
    export WINEDEBUG=-all
    start_wine_services
    quillbox_really_runs "$QUILLBOX_EXE"
    stages_really_run "$QUILLBOX_STAGES_EXE"
}

teardown_file() {
    rm -f -- "$WINEPREFIX/dosdevices/$letter"
}

# A DOOR.SYS with the caller name as line 10, its lines ended by the given bytes.
door_sys() {
    local name=$1 end=${2:-$'\r\n'}
    printf "%s$end" COM1: 38400 8 1 19200 Y Y Y Y "$name" 'ANYTOWN, USA'
}

setup() {
    drive=$BATS_TEST_TMPDIR/drive
    board=$drive/BOARD
    lists=$drive/WC30/FILELIST
    kept_sets=$drive/WC30/WCWORK/QBKEPT
    log=$drive/LOGS/UPLOADS.LOG
    mkdir -p -- "$board" "$lists" "$drive/LOGS" "$drive/FILES/UPLOADS" "$drive/FILES/GAMES" \
        "$drive/WC30/WCWORK/NODE1" "$drive/WC30/WCWORK/NODE2"
    ln -sfn -- "$drive" "$WINEPREFIX/dosdevices/$letter"
    cp -- "$QUILLBOX_EXE" "$board/QUILLBOX.EXE"
    cp -- "$QUILLBOX_STAGES_EXE" "$board/QBSTAGES.EXE"
    cp -- "$BATS_TEST_DIRNAME"/../../entry/windows/{QUILBX1,QUILBX2,MAKEAREA}.BAT "$board/"
    # shellcheck disable=SC1003
    area_list 'S:\FILES\GAMES\' 'S:\FILES\UPLOADS\' >"$board/FILEAREA.DAT"
    door_sys 'JOHN DOE' >"$(node 1)/DOOR.SYS"
    door_sys 'JANE ROE' >"$(node 2)/DOOR.SYS"
    # The nodes hold no FILEAREA.DAT: each run takes the board's master copy.
    export QUILLBOX_FILEAREA='S:\BOARD\FILEAREA.DAT' QUILLBOX_LOG='S:\LOGS\UPLOADS.LOG'
    unset QUILLBOX_FILE_LIST QUILLBOX_DOOR_SYS QUILLBOX_DIZ_AS_IS COMSPEC
}

node() {
    echo "$drive/WC30/WCWORK/NODE$1"
}

# The upload NAME in S:\FILES\UPLOADS as a zip holding a README and FILE_ID.DIZ with the
# given text, backslash escapes as printf's %b reads them (no FILE_ID.DIZ without it).
zip_upload() {
    local name=$1 source=$BATS_TEST_TMPDIR/zip.$1
    mkdir -p -- "$source"
    printf 'Read me\n' >"$source/README.TXT"
    [ "$#" -lt 2 ] || printf '%b' "$2" >"$source/FILE_ID.DIZ"
    (cd -- "$source" && zip -q -X "$drive/FILES/UPLOADS/$name" -- *)
}

# A file-list entry as QuillBox writes it: the name in 13 columns, then the description lines.
entry() {
    local name=$1 line
    printf '%-13s%s\r\n' "$name" "$2"
    shift 2
    for line in "$@"; do
        printf '%13s%s\r\n' '' "$line"
    done
}

# Runs a batch file of the board's from the board folder, as the board does, the console into
# the file OUTPUT; returns its exit code.
batch_run() {
    local output=$1
    shift
    (cd -- "$board" && wine cmd /c "$@" </dev/null 2>&1) | cat >"$output"
    return "${PIPESTATUS[0]}"
}

# QUILBX1.BAT with the given words on node NODE, the console into console.NODE.
board_run() {
    local id=$1
    shift
    WCNODEID=$id batch_run "$BATS_TEST_TMPDIR/console.$id" QUILBX1.BAT "$@"
}

log_lines() {
    if [ -e "$log" ]; then wc -l <"$log"; else echo 0; fi
}

# Runs one upload on node 1 and checks what every run must show: the exit code, QuillBox's
# banner when QuillBox ran (and none when the run stopped before it: exit code 3, and 5 for the
# refusals run here), and one new log line for this upload with that exit code. The console is in $console, the log line in $logged.
run_upload() {
    local code=$1 before status=0
    shift
    before=$(log_lines)
    board_run 1 "$@" || status=$?
    console=$(cat -- "$BATS_TEST_TMPDIR/console.1")
    printf 'console:\n%s\n' "$console"
    [ "$status" -eq "$code" ] || {
        echo "exit code $status, expected $code"
        return 1
    }
    if [ "$code" -eq 3 ] || [ "$code" -eq 5 ]; then
        [[ $console != *"$banner"* ]] || { echo "QuillBox ran"; return 1; }
    else
        [[ $console == *"$banner"* ]] || { echo "QuillBox did not run"; return 1; }
    fi
    [ "$(log_lines)" -eq $((before + 1)) ] || { echo "not one new log line"; return 1; }
    logged=$(tail -n 1 -- "$log")
    # A text file of the board's own, so its lines end in CR LF as Windows' do.
    [[ $logged == *$'\r' ]] || { echo "the log line does not end in CR LF"; return 1; }
    logged=${logged%$'\r'}
    [[ $logged == *" node=1 "*" exit=$code kept="* ]] || { echo "log line: $logged"; return 1; }
}

# Compares a file with the bytes on standard input and shows both on a difference.
holds_bytes() {
    local file=$1 expected=$BATS_TEST_TMPDIR/expected
    cat >"$expected"
    if ! cmp -s -- "$file" "$expected"; then
        echo "$file holds:"
        od -c -- "$file" || true
        echo "expected:"
        od -c -- "$expected"
        return 1
    fi
}

# The node holds only 8.3 names, so ls's listing is safe to read.
node_holds() {
    local files
    # shellcheck disable=SC2012
    files=$(cd -- "$(node "$1")" && ls -A | tr '\n' ' ')
    [ "$files" = "$2" ] || {
        echo "node $1 holds: $files; expected: $2"
        return 1
    }
}

no_kept_sets() {
    [ -z "$(find "$kept_sets" -mindepth 1 -type d)" ] || {
        echo "kept sets left:"
        find "$kept_sets" -mindepth 1
        return 1
    }
}

# The kept set the last log line names, as a path on this side.
kept_here() {
    local kept=${logged##* kept=}
    kept=${kept%% *}
    echo "$drive${kept//\\//}"
}

# Each archive kind: how TOOL makes ARCHIVE from a folder holding FILE_ID.DIZ and README.TXT.
make_zip() { (cd -- "$2" && zip -q -X "$1" FILE_ID.DIZ README.TXT); }
make_7z() { (cd -- "$2" && "$3" a -bso0 -bsp0 "$1" FILE_ID.DIZ README.TXT); }
make_lzh() { lha_stored "$1" FILE_ID.DIZ="$2/FILE_ID.DIZ" README.TXT="$2/README.TXT"; }
# The member name in lower case, as a Unix packer leaves it.
make_tgz() {
    mv -- "$2/FILE_ID.DIZ" "$2/file_id.diz"
    tar -czf "$1" -C "$2" file_id.diz README.TXT
}
make_cab() { (cd -- "$2" && gcab -c -n "$1" FILE_ID.DIZ README.TXT); }

# An upload of the given kind, with a two-line FILE_ID.DIZ naming it and no DESC.SDI, is
# listed with its own description, byte for byte, and leaves nothing but DOOR.SYS in the node.
upload_archive() {
    local kind=$1 tool=$2 name=GAME$1.$1 source=$BATS_TEST_TMPDIR/source
    command -v "$tool" >/dev/null || skip "no $tool"
    mkdir -p -- "$source"
    printf '%s GAME\r\nPacked with %s\r\n' "$kind" "$tool" >"$source/FILE_ID.DIZ"
    printf 'Read me first\n' >"$source/README.TXT"
    "make_${kind,,}" "$drive/FILES/UPLOADS/$name" "$source" "$tool"
    run_upload 0 "$uploads\\$name"
    [[ $logged == *" file_id=taken area=2 exit=0 kept=- quillbox="*" listed: "* ]]
    entry "$name" "$kind GAME" "Packed with $tool" | holds_bytes "$lists/AREA2.LST"
    node_holds 1 "DOOR.SYS "
    no_kept_sets
}

@test "a zip upload is listed with the FILE_ID.DIZ it holds" {
    upload_archive ZIP zip
}

@test "a 7z upload is listed with the FILE_ID.DIZ it holds" {
    local tool=7zz
    command -v 7zz >/dev/null || tool=7z
    upload_archive 7Z "$tool"
}

@test "an lha upload is listed with the FILE_ID.DIZ it holds" {
    upload_archive LZH lha_stored
}

@test "a tar.gz upload is listed with the FILE_ID.DIZ it holds, named in lower case" {
    upload_archive TGZ tar
}

@test "a cab upload is listed with the FILE_ID.DIZ it holds" {
    upload_archive CAB gcab
}

@test "the batch files start the QBSTAGES.EXE that QUILLBOX_STAGES names, with QUILLBOX.EXE beside it" {
    mkdir -p -- "$drive/PROGRAMS"
    mv -- "$board/QUILLBOX.EXE" "$board/QBSTAGES.EXE" "$drive/PROGRAMS/"
    zip_upload ELSEWHER.ZIP 'Found elsewhere\r\n'
    QUILLBOX_STAGES='S:\PROGRAMS\QBSTAGES.EXE' run_upload 0 "$uploads\\ELSEWHER.ZIP"
    entry ELSEWHER.ZIP 'Found elsewhere' | holds_bytes "$lists/AREA2.LST"
    node_holds 1 "DOOR.SYS "
}

@test "the first upload and every later one take FILEAREA.DAT from QUILLBOX_FILEAREA" {
    local fields='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[-+][0-9]{4} node=1 '
    fields+='upload=S:\\FILES\\UPLOADS\\FIRST\.ZIP host=S:\\FILES\\UPLOADS\\FIRST\.ZIP '
    fields+='caller="JOHN DOE" file_id=taken area=2 exit=0 kept=- quillbox=("([^"]|"")*"|[^ "]+) listed'
    zip_upload FIRST.ZIP 'First game\r\n'
    zip_upload SECOND.ZIP 'Second game\r\n'
    run_upload 0 "$uploads\\FIRST.ZIP"
    [[ $logged =~ $fields ]]
    node_holds 1 "DOOR.SYS "
    # The master copy changes between uploads; the node gets the new one.
    # shellcheck disable=SC1003
    area_list 'S:\FILES\UPLOADS\' 'S:\FILES\GAMES\' >"$board/FILEAREA.DAT"
    run_upload 0 "$uploads\\SECOND.ZIP"
    node_holds 1 "DOOR.SYS "
    entry FIRST.ZIP 'First game' | holds_bytes "$lists/AREA2.LST"
    entry SECOND.ZIP 'Second game' | holds_bytes "$lists/AREA1.LST"
}

@test "an upload's own FILE_ID.DIZ is listed, never one an earlier run left in the node" {
    local row name diz listed file_id code
    # upload | its FILE_ID.DIZ (none if empty) | the file list after it | file_id= | exit code
    local rows=(
        'OWN.ZIP|Own text\r\n|OWN.ZIP      Own text\r\n|taken|0'
        'LFDIZ.ZIP|LF game\nSecond line\n|LFDIZ.ZIP    LF game\r\n             Second line\r\n|taken-crlf|0'
        'TIDY.ZIP|\r\n\x1b[1mTidy game \r\n|TIDY.ZIP     Tidy game\r\n|taken-tidied|0'
        'NODIZ.ZIP|||none|5'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name diz listed file_id code <<<"$row"
        echo "upload: $name"
        printf 'Left from an earlier run\r\n' >"$(node 1)/FILE_ID.DIZ"
        if [ -n "$diz" ]; then zip_upload "$name" "$diz"; else zip_upload "$name"; fi
        rm -f -- "$lists/AREA2.LST"
        run_upload "$code" "$uploads\\$name"
        [[ $logged == *" file_id=$file_id area="* ]]
        if [ -n "$listed" ]; then
            printf '%b' "$listed" | holds_bytes "$lists/AREA2.LST"
        else
            [[ $console == *'Unable to open \WC30\WCWORK\NODE1\FILE_ID.DIZ or DESC.SDI'* ]]
            [ ! -e "$lists/AREA2.LST" ]
        fi
        node_holds 1 "DOOR.SYS "
    done
}

@test "an upload that cannot be looked into is named for what it is and described by DESC.SDI alone" {
    local source=$BATS_TEST_TMPDIR/unreadable
    mkdir -p -- "$source"
    printf 'A secret description\r\n' >"$source/FILE_ID.DIZ"
    (cd -- "$source" && zip -q -X -P secret "$drive/FILES/UPLOADS/SEALED.ZIP" FILE_ID.DIZ)
    head -c 200000 /dev/urandom >"$source/FILE_ID.DIZ"
    (cd -- "$source" && zip -q -X -0 "$drive/FILES/UPLOADS/CUT.ZIP" FILE_ID.DIZ)
    truncate -s 100000 "$drive/FILES/UPLOADS/CUT.ZIP"
    printf '\x60\xea\x26\x00\x1e\x0b\x01\x02 an ARJ archive' >"$drive/FILES/UPLOADS/GAME.ARJ"
    printf 'Just text, no archive.\r\n' >"$drive/FILES/UPLOADS/TEXT.ZIP"
    local row name file_id note
    # upload | file_id= | what the console says of it
    local rows=(
        'TEXT.ZIP|not-an-archive|TEXT.ZIP is no archive: no FILE_ID.DIZ taken'
        'GAME.ARJ|kind-not-read|GAME.ARJ is an archive of kind ARJ, which the stages do not read'
        'SEALED.ZIP|encrypted|SEALED.ZIP is encrypted: no FILE_ID.DIZ taken'
        'CUT.ZIP|damaged|CUT.ZIP is a damaged archive ("Truncated'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name file_id note <<<"$row"
        echo "upload: $name"
        printf 'Described by the board\r\n' >"$(node 1)/DESC.SDI"
        rm -f -- "$lists/AREA2.LST"
        run_upload 0 "$uploads\\$name"
        [[ $logged == *" file_id=$file_id area=2 exit=0 "* ]]
        [[ $console == *"$note"* ]]
        entry "$name" 'Described by the board' | holds_bytes "$lists/AREA2.LST"
        node_holds 1 "DOOR.SYS "
    done
}

@test "an ARJ upload is described through the extractor QUILLBOX_EXTRACT_ARJ names, whose folder goes" {
    command -v arj >/dev/null || skip "no arj"
    local source=$BATS_TEST_TMPDIR/arj
    mkdir -p -- "$source"
    printf 'Read me\n' >"$source/README.TXT"
    printf 'Not what the extractor gives\r\n' >"$source/FILE_ID.DIZ"
    (cd -- "$source" && arj a -y "$drive/FILES/UPLOADS/GAME.ARJ" FILE_ID.DIZ README.TXT >/dev/null)
    cp -- "$QUILLBOX_DIZ_EXTRACTOR" "$board/DIZEXTR.EXE"
    local row mode file_id note lines folder
    # mode | file_id= | what the console says of it | what the extractor adds to DESC.SDI's line
    local rows=(
        'diz|taken|DIZEXTR.EXE: upload S:\FILES\UPLOADS\GAME.ARJ in |---^ARJ GAME^Starts with 60 EA'
        'large|too-large|FILE_ID.DIZ in the upload is larger than 65536 bytes|'
        'fail|extractor-failed|the ARJ extractor failed: S:\BOARD\DIZEXTR.EXE ended with exit code 2|'
        'hang|gave-up|S:\BOARD\DIZEXTR.EXE was stopped at the time limit|'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r mode file_id note lines <<<"$row"
        echo "mode: $mode"
        printf 'Described by the board\r\n' >"$(node 1)/DESC.SDI"
        rm -f -- "$lists/AREA2.LST"
        QUILLBOX_EXTRACT_ARJ="S:\\BOARD\\DIZEXTR.EXE $mode {}" QUILLBOX_TIME_LIMIT=10 \
            run_upload 0 "$uploads\\GAME.ARJ"
        [[ $logged == *" file_id=$file_id area=2 exit=0 "* ]]
        [[ $console == *"$note"* ]]
        local added=()
        [ -z "$lines" ] || IFS='^' read -r -a added <<<"$lines"
        entry GAME.ARJ 'Described by the board' "${added[@]}" | holds_bytes "$lists/AREA2.LST"
        node_holds 1 "DOOR.SYS "
        [[ $console =~ GAME\.ARJ\ in\ ([^$'\r\n']+) ]]
        folder=$(winepath -u "${BASH_REMATCH[1]}")
        [ -n "$folder" ] && [ ! -e "$folder" ]
    done
}

@test "every stop before QuillBox is exit 3, or 5 when no retry can list the upload, with its reason and takes DESC.SDI out of the node" {
    local row prepare upload reason hint code
    # what is wrong (true: only the upload, which is not there) | upload | what the console
    # says | and the hint it gives | the exit code
    local rows=(
        "lf_door_sys|GAME.ZIP|NODE1\\DOOR.SYS has Unix line ends (LF without CR)|set QUILLBOX_DOOR_SYS to the board's drop file|5"
        "lf_in_line_3|GAME.ZIP|NODE1\\DOOR.SYS line 3 holds an LF that ends no line|a later line as the caller name|5"
        "ampersand_caller|GAME.ZIP|the caller name on line 10 of|Unable to open QUILBX2.BAT|5"
        "long_caller|GAME.ZIP|(120 characters) would be 133 characters, more than the 124 DOS holds|Unable to open QUILBX2.BAT|5"
        "true|NOSUCH.ZIP|the upload S:\\FILES\\UPLOADS\\NOSUCH.ZIP is not there|no file NOSUCH.ZIP|3"
    )
    lf_door_sys() { door_sys 'JOHN DOE' '\n' >"$(node 1)/DOOR.SYS"; }
    lf_in_line_3() {
        printf '%s\r\n' COM1: 38400 $'8\n1' 19200 Y Y Y Y 'JOHN DOE' X >"$(node 1)/DOOR.SYS"
    }
    ampersand_caller() { door_sys 'JOHN & copy NUL PWNED' >"$(node 1)/DOOR.SYS"; }
    long_caller() { door_sys "$(printf 'J%.0s' $(seq 120))" >"$(node 1)/DOOR.SYS"; }
    zip_upload GAME.ZIP 'A game\r\n'
    for row in "${rows[@]}"; do
        IFS='|' read -r prepare upload reason hint code <<<"$row"
        echo "case: $prepare"
        door_sys 'JOHN DOE' >"$(node 1)/DOOR.SYS"
        "$prepare"
        printf 'Description of this upload\r\n' >"$(node 1)/DESC.SDI"
        run_upload "$code" "$uploads\\$upload"
        [[ $console == *"$reason"* ]]
        [[ $console == *"$hint"* ]]
        if [ "$code" -eq 5 ]; then
            # Kept apart, where nothing retries it, and no retry offered.
            [[ $logged == *"exit=5 kept=\\WC30\\WCWORK\\QBKEPT\\REFUSED\\NODE1-"* ]]
            [[ $logged != *'/RETRY'* ]]
        else
            [[ $logged == *"exit=3 kept=\\WC30\\WCWORK\\QBKEPT\\NODE1-"* ]]
            [[ $logged == *"; to list it again: S:\\BOARD\\QUILBX1.BAT /RETRY "* ]]
        fi
        cmp -- "$(kept_here)/DESC.SDI" <(printf 'Description of this upload\r\n')
        node_holds 1 "DOOR.SYS "
        [ -z "$(find "$drive" -iname PWNED)" ]
    done
    [ -z "$(find "$lists" -type f)" ]
    # The next upload on the node is listed with its own description alone.
    door_sys 'JOHN DOE' >"$(node 1)/DOOR.SYS"
    zip_upload NEXT.ZIP 'Next upload\r\n'
    run_upload 0 "$uploads\\NEXT.ZIP"
    entry NEXT.ZIP 'Next upload' | holds_bytes "$lists/AREA2.LST"
}

@test "an upload name that is not 8.3, quoted or not, is refused with its DESC.SDI set apart, and the next upload is listed with its own" {
    local row name reason number=0
    local -a words
    zip_upload 'Long Name A.zip' 'Long name\r\n'
    # The board's command line, as the words cmd.exe is given: the path quoted as one, or
    # parted at its blanks.
    local rows=(
        "\"$uploads\\Long Name A.zip\"|is not a DOS 8.3 name"
        "$uploads\\Long Name A.zip|got 3 arguments"
    )
    for row in "${rows[@]}"; do
        number=$((number + 1))
        IFS='|' read -r name reason <<<"$row"
        echo "upload: $name"
        printf 'Words of the long-named upload\r\n' >"$(node 1)/DESC.SDI"
        if [[ $name == '"'* ]]; then
            words=("${name//\"/}")
        else
            read -r -a words <<<"$name"
        fi
        run_upload 5 "${words[@]}"
        [[ $console == *"$reason"* ]]
        [[ $logged == *' caller="JOHN DOE" '*" exit=5 kept=\\WC30\\WCWORK\\QBKEPT\\REFUSED\\NODE1-"* ]]
        [[ $logged != *'/RETRY'* ]]
        cmp -- "$(kept_here)/DESC.SDI" <(printf 'Words of the long-named upload\r\n')
        node_holds 1 "DOOR.SYS "
        # The next caller's upload, without a DESC.SDI of its own, gets none of those words.
        door_sys 'MARY MAJOR' >"$(node 1)/DOOR.SYS"
        zip_upload "NEXT$number.ZIP" "Next upload $number\\r\\n"
        run_upload 0 "$uploads\\NEXT$number.ZIP"
        [[ $logged == *' caller="MARY MAJOR" '* ]]
        node_holds 1 "DOOR.SYS "
        door_sys 'JOHN DOE' >"$(node 1)/DOOR.SYS"
    done
    { entry NEXT1.ZIP 'Next upload 1'; entry NEXT2.ZIP 'Next upload 2'; } | holds_bytes "$lists/AREA2.LST"
}

@test "a DOOR.SYS with LF line ends named by QUILLBOX_DOOR_SYS is used and left as it was" {
    mkdir -p -- "$board/DROP"
    door_sys 'JOHN Q PUBLIC' '\n' >"$board/DROP/DOOR.SYS"
    cp -- "$board/DROP/DOOR.SYS" "$BATS_TEST_TMPDIR/board-door.sys"
    rm -- "$(node 1)/DOOR.SYS"
    zip_upload GAME.ZIP 'A game\r\n'
    QUILLBOX_DOOR_SYS='S:\BOARD\DROP\DOOR.SYS' QUILLBOX_SECOND_STAGE_DUMP=1 run_upload 0 "$uploads\\GAME.ZIP"
    [[ $console == *'caller JOHN Q PUBLIC'* ]]
    [[ $logged == *' caller="JOHN Q PUBLIC" '* ]]
    entry GAME.ZIP 'A game' | holds_bytes "$lists/AREA2.LST"
    cmp -- "$board/DROP/DOOR.SYS" "$BATS_TEST_TMPDIR/board-door.sys"
    node_holds 1 ""
}

@test "a missing list folder is exit 4 and kept, and /RETRY lists the same entry once it is set right" {
    local kept kept_path
    zip_upload GAME.ZIP 'SPACE GAME\r\nShoot everything\r\n'
    printf 'Space game deluxe\r\n' >"$(node 1)/DESC.SDI"

    QUILLBOX_FILE_LIST='\WC30\NOSUCH\AREA{AREA}.LST' run_upload 4 "$uploads\\GAME.ZIP"
    [[ $console == *'quilbx2: cannot append to the file list \WC30\NOSUCH\AREA2.LST'* ]]
    [[ $console != *'appended to'* ]]
    [[ $logged == *" area=2 exit=4 kept=\\WC30\\WCWORK\\QBKEPT\\"*" not listed: the second stage failed"* ]]
    # The second stage's words stand in the log line too.
    [[ $logged == *' quillbox="'*'quilbx2: cannot append to the file list \WC30\NOSUCH\AREA2.LST'*'" not listed: '* ]]
    kept=${logged##* kept=}
    kept=${kept%% *}
    kept_path=$(kept_here)
    [[ $console == *"to list it again: S:\\BOARD\\QUILBX1.BAT /RETRY $kept"* ]]
    [ -d "$kept_path" ]
    [ ! -e "$drive/WC30/NOSUCH" ]
    [ -z "$(find "$drive" -name '*.LST')" ]
    node_holds 1 "DOOR.SYS "

    # QUILBX2.BAT's own default list this time.
    run_upload 0 /RETRY "$kept"
    [[ $logged == *" upload=S:\\FILES\\UPLOADS\\GAME.ZIP "*" area=2 exit=0 kept=- quillbox="*" listed: "* ]]
    entry GAME.ZIP 'Space game deluxe' '---' 'SPACE GAME' 'Shoot everything' |
        holds_bytes "$lists/AREA2.LST"
    [ ! -e "$kept_path" ]
    node_holds 1 "DOOR.SYS "

    # Refused before the node is looked at, so its log line names no node.
    local status=0
    cp -- "$lists/AREA2.LST" "$BATS_TEST_TMPDIR/listed"
    board_run 1 /RETRY "$kept" || status=$?
    [ "$status" -eq 3 ]
    grep -qF "there is no kept set $kept" -- "$BATS_TEST_TMPDIR/console.1"
    tail -n 1 -- "$log" | grep -qF " exit=3 kept=- quillbox=- not listed, QuillBox not run: there is no kept set"
    cmp -- "$lists/AREA2.LST" "$BATS_TEST_TMPDIR/listed"
}

@test "QBSTAGES.EXE sets lists a kept set with its caller and why, and removes it only when asked" {
    local kept kept_path listing=$BATS_TEST_TMPDIR/sets
    zip_upload GAME.ZIP 'SPACE GAME\r\n'
    QUILLBOX_FILE_LIST='\WC30\NOSUCH\AREA{AREA}.LST' run_upload 4 "$uploads\\GAME.ZIP"
    kept=${logged##* kept=}
    kept=${kept%% *}
    kept_path=$(kept_here)

    batch_run "$listing" QBSTAGES.EXE sets
    local line
    line=$(cat -- "$listing")
    printf 'listed:\n%s\n' "$line"
    [[ $line == "age="[0-9]*"m node=1 state=kept upload=S:\\FILES\\UPLOADS\\GAME.ZIP"* ]]
    [[ $line == *' caller="JOHN DOE" reason="not listed: the second stage failed with exit code 1"'* ]]
    [[ $line == *"\" set=$kept" ]]

    # Not old enough to go; then removed by its name.
    batch_run "$listing" QBSTAGES.EXE sets /REMOVE-OLDER-THAN 30d
    [ ! -s "$listing" ]
    [ -d "$kept_path" ]
    batch_run "$listing" QBSTAGES.EXE sets /REMOVE "${kept##*\\}"
    grep -qF "removed $kept" -- "$listing"
    [ ! -e "$kept_path" ]
    [ -d "$kept_sets" ]
}

@test "the printed retry line runs as it stands in a fresh cmd.exe, from another folder, with only the board's own settings" {
    zip_upload GAME.ZIP 'SPACE GAME\r\n'
    printf 'Space game deluxe\r\n' >"$(node 1)/DESC.SDI"
    QUILLBOX_FILE_LIST='\WC30\NOSUCH\AREA{AREA}.LST' run_upload 4 "$uploads\\GAME.ZIP"
    local retry=${logged##*; to list it again: }
    retry=${retry%$'\r'}
    [[ $retry == "S:\\BOARD\\QUILBX1.BAT /RETRY \\WC30\\WCWORK\\QBKEPT\\"* ]]
    [[ $console == *"; to list it again: $retry"* ]]
    # Another caller is on the node meanwhile.
    door_sys 'MARY MAJOR' >"$(node 1)/DOOR.SYS"
    (cd -- "$drive/FILES" && env -i HOME="$HOME" PATH="$PATH" WINEPREFIX="$WINEPREFIX" \
        WINEDEBUG=-all QUILLBOX_FILEAREA="$QUILLBOX_FILEAREA" QUILLBOX_LOG="$QUILLBOX_LOG" \
        wine cmd /c "$retry" </dev/null 2>&1) | cat >"$BATS_TEST_TMPDIR/retried"
    local status=${PIPESTATUS[0]} line
    cat -- "$BATS_TEST_TMPDIR/retried"
    [ "$status" -eq 0 ]
    line=$(tail -n 1 -- "$log")
    [[ $line == *" node=1 upload=S:\\FILES\\UPLOADS\\GAME.ZIP "*' caller="JOHN DOE" '*" area=2 exit=0 kept=- quillbox=\""*"\" listed"* ]]
    entry GAME.ZIP 'Space game deluxe' '---' 'SPACE GAME' | holds_bytes "$lists/AREA2.LST"
}

@test "MAKEAREA.BAT makes the FILEAREA.DAT that QUILBX1.BAT then uses, and refuses a bad line" {
    local status=0 made=$BATS_TEST_TMPDIR/made
    printf 'S:\\FILES\\UPLOADS\\\r\nS:\\FILES\\GAMES\\\r\n' >"$board/AREAS.TXT"
    batch_run "$made" MAKEAREA.BAT AREAS.TXT 'S:\BOARD\MADE.DAT' || status=$?
    cat -- "$made"
    [ "$status" -eq 0 ]
    [ "$(wc -c <"$board/MADE.DAT")" -eq 606 ]
    zip_upload GAME.ZIP 'A game\r\n'
    QUILLBOX_FILEAREA='S:\BOARD\MADE.DAT' run_upload 0 "$uploads\\GAME.ZIP"
    [[ $logged == *" area=1 exit=0 "* ]]
    entry GAME.ZIP 'A game' | holds_bytes "$lists/AREA1.LST"

    cp -- "$board/MADE.DAT" "$BATS_TEST_TMPDIR/made.dat"
    printf 'S:\\FILES\\UPLOADS\\\r\nS:\\files\\games\\\r\n' >"$board/AREAS.TXT"
    batch_run "$made" MAKEAREA.BAT AREAS.TXT 'S:\BOARD\MADE.DAT' || status=$?
    cat -- "$made"
    [ "$status" -eq 1 ]
    grep -qF 'line 2: S:\files\games\ holds lower-case letters' -- "$made"
    cmp -- "$board/MADE.DAT" "$BATS_TEST_TMPDIR/made.dat"
}

@test "two nodes uploading at once for ten rounds list all twenty entries exactly once" {
    local round id code failed=0 expected=$BATS_TEST_TMPDIR/expected-list
    : >"$expected"
    for round in $(seq -w 1 10); do
        for id in 1 2; do
            zip_upload "R${round}N$id.ZIP" "Round $round node $id\\r\\n"
            entry "R${round}N$id.ZIP" "Round $round node $id" >>"$expected"
        done
    done
    for round in $(seq -w 1 10); do
        for id in 1 2; do
            {
                code=0
                board_run "$id" "$uploads\\R${round}N$id.ZIP" || code=$?
                echo "$code" >"$BATS_TEST_TMPDIR/code.$id"
            } &
        done
        wait
        for id in 1 2; do
            code=$(cat -- "$BATS_TEST_TMPDIR/code.$id")
            grep -qF "$banner" -- "$BATS_TEST_TMPDIR/console.$id" || code+=', no banner'
            [ "$code" = 0 ] || {
                echo "round $round node $id: exit $code"
                cat -- "$BATS_TEST_TMPDIR/console.$id"
                failed=1
            }
        done
    done
    [ "$failed" -eq 0 ]
    # Whole lines, each once, in whatever order the nodes won the lock.
    sort -- "$expected" | holds_bytes <(sort -- "$lists/AREA2.LST")
    [ "$(wc -c <"$lists/AREA2.LST")" -eq "$(wc -c <"$expected")" ]
    [ "$(grep -c ' exit=0 kept=- quillbox=.* listed: ' -- "$log")" -eq 20 ]
    [ "$(wc -l <"$log")" -eq 20 ]
    node_holds 1 "DOOR.SYS "
    node_holds 2 "DOOR.SYS "
    no_kept_sets
}
