#!/usr/bin/env bats
# The installed tree unpacked into a folder of its own, as a sysop unpacks the tarball: its
# entry points find its programs in its bin/, with neither program on PATH.
#
# QUILLBOX_TARBALL names the tarball to try; without it the build in QUILLBOX_BUILD_DIR is
# installed into a scratch folder, which lays out the same tree the tarball packs. With
# QUILLBOX_DEB naming the Debian package, its dependencies are checked too.

# DOS paths end in a backslash inside single quotes (SC1003); status, output and stderr are set
# by bats' run, the board's names by helpers.bash through bats' load (SC2154).
# shellcheck disable=SC1003,SC2154

load helpers

# Fails, naming them, when files under the directory are programs of a machine's own
# architecture (ELF), which Debian keeps out of share/.
assert_no_program_under() {
    local file found=()
    while IFS= read -r -d '' file; do
        [ "$(head -c 4 -- "$file")" = $'\x7fELF' ] && found+=("$file")
    done < <(find "$1" -type f -print0)
    [ "${#found[@]}" -eq 0 ] || {
        printf 'a program under %s: %s\n' "$1" "${found[@]}"
        return 1
    }
}

setup() {
    setup_board
    local unpacked=$BATS_TEST_TMPDIR/unpacked
    mkdir -p "$unpacked"
    if [ -n "${QUILLBOX_TARBALL:-}" ]; then
        tar -xzf "$QUILLBOX_TARBALL" -C "$unpacked"
        tree=$(echo "$unpacked"/*)
    else
        : "${QUILLBOX_BUILD_DIR:?set QUILLBOX_BUILD_DIR or QUILLBOX_TARBALL}"
        cmake --install "$QUILLBOX_BUILD_DIR" --prefix "$unpacked/quillbox" >/dev/null
        tree=$unpacked/quillbox
    fi
    [ -x "$tree/bin/quillbox" ] && [ -x "$tree/bin/quillbox-stages" ]
    unset QUILLBOX QUILLBOX_STAGES
    export PATH=/usr/bin:/bin
    ! command -v quillbox && ! command -v quillbox-stages
}

@test "make-filearea and quilbx1.sh of the unpacked tree list an upload with their own programs" {
    printf '%s\n' 'C:\FILES\GAMES\' 'C:\FILES\UPLOADS\' >"$BATS_TEST_TMPDIR/areas.txt"
    rm -f "$QUILLBOX_FILEAREA"
    run --separate-stderr "$tree/share/quillbox/linux/make-filearea" "$BATS_TEST_TMPDIR/areas.txt" "$QUILLBOX_FILEAREA"
    assert_status 0
    [ "$(stat -c %s "$QUILLBOX_FILEAREA")" -eq 606 ]

    export WCNODEID=1
    make_node 1
    make_upload zip TREE.ZIP FILE_ID.DIZ 'From the unpacked tree\r\n'
    run --separate-stderr "$tree/share/quillbox/linux/quilbx1.sh" 'C:\FILES\UPLOADS\TREE.ZIP' "$upload_file"
    assert_status 0
    expect_listed TREE.ZIP 'From the unpacked tree'
    assert_file_list
    assert_logged 1 'C:\FILES\UPLOADS\TREE.ZIP' 2 0 'listed: '
}

@test "the installed programs load no shared library, and the package asks for none" {
    if [ -z "${QUILLBOX_TARBALL:-}" ] &&
        grep -qx 'QUILLBOX_SANITIZE:BOOL=ON' "$QUILLBOX_BUILD_DIR/CMakeCache.txt"; then
        skip "a sanitizer build links the sanitizers' shared runtime"
    fi
    local program
    for program in bin/quillbox bin/quillbox-stages lib/quillbox/command-interpreter; do
        run ldd "$tree/$program"
        [[ $output == *'statically linked'* || $output == *'not a dynamic executable'* ]] || {
            echo "$program: $output"
            return 1
        }
        # No program interpreter either: the kernel starts it without ld.so.
        ! readelf -l "$tree/$program" | grep -q 'INTERP'
    done
    if [ -n "${QUILLBOX_DEB:-}" ]; then
        [ -z "$(dpkg-deb -f "$QUILLBOX_DEB" Depends)" ]
    fi
}

@test "command-interpreter is installed in lib/quillbox, and nothing under share/ is a program" {
    [ -x "$tree/lib/quillbox/command-interpreter" ]
    [ ! -e "$tree/share/quillbox/linux/command-interpreter" ]
    assert_no_program_under "$tree/share"
    if [ -n "${QUILLBOX_DEB:-}" ]; then
        local unpacked=$BATS_TEST_TMPDIR/deb
        dpkg-deb -x "$QUILLBOX_DEB" "$unpacked"
        [ -x "$unpacked/usr/lib/quillbox/command-interpreter" ]
        assert_no_program_under "$unpacked/usr/share"
    fi
}

@test "QuillBox started by hand with the installed command-interpreter runs the tree's quilbx2.sh" {
    make_node 1
    cp "$QUILLBOX_FILEAREA" "$node_dir/FILEAREA.DAT"
    dos_lines 'Listed by hand' >"$node_dir/FILE_ID.DIZ"
    WCNODEID=1 COMSPEC=$tree/lib/quillbox/command-interpreter run --separate-stderr "$tree/bin/quillbox" 'C:\FILES\UPLOADS\HAND.ZIP'
    assert_status 0
    expect_listed HAND.ZIP 'Listed by hand'
    assert_file_list
}

@test "quilbx1.sh called through a link to its directory finds the tree's command-interpreter from the stages program's bin/" {
    ln -s "$tree/share/quillbox/linux" "$BATS_TEST_TMPDIR/linked"
    make_node 1
    make_upload zip LINKED.ZIP FILE_ID.DIZ 'Through a link\r\n'
    WCNODEID=1 PATH=$tree/bin:$PATH run --separate-stderr "$BATS_TEST_TMPDIR/linked/quilbx1.sh" 'C:\FILES\UPLOADS\LINKED.ZIP' "$upload_file"
    assert_status 0
    expect_listed LINKED.ZIP 'Through a link'
    assert_file_list
}
