#!/usr/bin/env bats
# tools/needs.bash, which the quick-start commands install what they need with: only what is
# missing, and a user who may not install is told in one line what to install, before anything
# is built.

# The stubs and the sourcing shell expand their own variables (SC2016).
# shellcheck disable=SC2016

bats_require_minimum_version 1.5.0

setup() {
    needs=$(cd "$BATS_TEST_DIRNAME/../../tools" && pwd)/needs.bash
    # Stand-ins for id and apt-get, so that no test installs anything: apt-get notes its words.
    stubs=$BATS_TEST_TMPDIR/stubs
    mkdir -p "$stubs"
    printf '#!/bin/sh\necho "$STUB_UID"\n' >"$stubs/id"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$BATS_TEST_TMPDIR/apt-get.calls" >"$stubs/apt-get"
    chmod +x "$stubs/id" "$stubs/apt-get"
    touch "$BATS_TEST_TMPDIR/present.h"
}

# need UID PACKAGE:PROBE...: need_packages as that user, with the stubs first on PATH.
need() {
    local uid=$1
    shift
    STUB_UID=$uid PATH=$stubs:$PATH run --separate-stderr \
        bash -c 'source "$0"; need_packages try.sh "$@"' "$needs" "$@"
}

@test "nothing missing: nothing is installed and nothing said" {
    need 0 bash:bash "dev:$BATS_TEST_TMPDIR/present.h"
    [ "$status" -eq 0 ]
    [ -z "$output" ] && [ -z "$stderr" ]
    [ ! -e "$BATS_TEST_TMPDIR/apt-get.calls" ]
}

@test "a user who may not install is told in one line, and nothing is installed" {
    need 1000 bash:bash one:no-such-program-here "two-dev:$BATS_TEST_TMPDIR/absent.h"
    [ "$status" -eq 1 ]
    [ "$stderr" = "try.sh: missing the Debian packages one two-dev; install them as root: apt-get install one two-dev" ]
    [ ! -e "$BATS_TEST_TMPDIR/apt-get.calls" ]
}

@test "root installs only the missing packages, after reading the package lists" {
    need 0 bash:bash one:no-such-program-here "two-dev:$BATS_TEST_TMPDIR/absent.h"
    [ "$status" -eq 0 ]
    [ "$output" = "try.sh: installing the missing Debian packages one two-dev" ]
    [ "$(cat "$BATS_TEST_TMPDIR/apt-get.calls")" = "update -qq
install -y -qq --no-install-recommends one two-dev" ]
}
