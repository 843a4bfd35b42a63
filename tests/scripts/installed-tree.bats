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
    for program in bin/quillbox bin/quillbox-stages share/quillbox/linux/command-interpreter; do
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
