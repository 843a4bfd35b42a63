#!/usr/bin/env bats
# The Windows release as a sysop gets it: the zip unpacked into C:\QUILLBOX on a fresh Wine
# prefix, and the trial of the Windows guide, its commands taken from the README.TXT in the zip,
# run through Wine's cmd.exe: the sample board wired, one whole upload listed. The entry the
# guide shows must be what the file list then holds, byte for byte.
#
# QUILLBOX_ZIP is the zip `cpack -G ZIP` made.

load quillbox_runs

readonly expected_files='MAKEAREA.BAT QBSTAGES.EXE QBSTAGES.TXT QUILBX1.BAT QUILBX2.BAT '\
'QUILLBOX.EXE QUILLBOX.TXT README.TXT SAMPLE/AREAS.TXT SAMPLE/DESC.SDI SAMPLE/DOOR.SYS '\
'SAMPLE/FILE_ID.DIZ SAMPLE/NEWGAME.ZIP '

setup_file() {
    if [ -z "${QUILLBOX_ZIP:-}" ]; then
        echo "QUILLBOX_ZIP must name the release zip" >&2
        return 1
    fi
    export WINEPREFIX=$BATS_FILE_TMPDIR/prefix WINEDEBUG=-all
    mkdir -p -- "$WINEPREFIX"
    # Wine's background services keep every descriptor they were started with, and a pipe they
    # hold never ends; they get none but /dev/null.
    (
        for descriptor in /proc/"$BASHPID"/fd/*; do
            descriptor=${descriptor##*/}
            [ "$descriptor" -le 2 ] || eval "exec $descriptor>&-"
        done
        wineserver -p
        WINEDLLOVERRIDES="mscoree,mshtml=" exec wine wineboot -i
    ) </dev/null >/dev/null 2>&1
    export drive_c=$WINEPREFIX/drive_c folder=$WINEPREFIX/drive_c/QUILLBOX
    unzip -q -- "$QUILLBOX_ZIP" -d "$folder"
    quillbox_really_runs "$folder/QUILLBOX.EXE"
}

teardown_file() {
    wineserver -k || true
}

# The indented block that follows the README.TXT line ending in the given text, unindented,
# as LF text.
readme_block() {
    tr -d '\r' <"$folder/README.TXT" | awk -v after="$1" '
        found && /^    / { sub(/^    /, ""); print; taken = 1; next }
        found && taken { exit }
        index($0, after) && substr($0, length($0) - length(after) + 1) == after { found = 1 }'
}

@test "the zip holds the programs, the batch files, the texts and the sample board" {
    local files
    files=$(cd -- "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    [ "$files" = "$expected_files" ] || {
        echo "the zip holds: $files"
        return 1
    }
    local text
    for text in "$folder"/*.TXT "$folder"/*.BAT "$folder"/SAMPLE/*.TXT "$folder"/SAMPLE/*.S*; do
        # Every line ends in CR LF, the last one too.
        if grep -q $'[^\r]$\\|^$' "$text" ||
            [ "$(tail -c 2 -- "$text" | od -An -c | tr -d ' ')" != '\r\n' ]; then
            echo "$text is no CR LF text"
            return 1
        fi
    done
}

@test "the README is the Windows guide" {
    tr -d '\r' <"$folder/README.TXT" | cmp -- - "$BATS_TEST_DIRNAME/../../docs/windows-sysop.md"
}

@test "the README's trial lists the sample upload" {
    # shellcheck disable=SC2016
    readme_block 'and run, in `cmd.exe`:' | sed 's/$/\r/' >"$drive_c/TRIAL.BAT"
    [ -s "$drive_c/TRIAL.BAT" ]
    run bash -c 'wine cmd /c "C:\TRIAL.BAT" </dev/null 2>&1 3>&- | cat'
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *'QuillBox! version 1.0'* ]]
    readme_block 'shows its entry:' | sed 's/$/\r/' >"$BATS_TEST_TMPDIR/entry"
    [ -s "$BATS_TEST_TMPDIR/entry" ]
    cmp -- "$drive_c/FILES/AREA4.BBS" "$BATS_TEST_TMPDIR/entry" || {
        od -c -- "$drive_c/FILES/AREA4.BBS"
        return 1
    }
}
