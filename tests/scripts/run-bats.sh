#!/usr/bin/env bash
# Runs one bats file of the script tests, as ctest does: run-bats.sh FILE.bats
#
# Without bats the file is skipped (exit code 77, which ctest reports as skipped); in CI (CI
# set) that is a failure instead, so that no test goes quietly unrun. A case whose archiver is
# missing skips itself, naming the package (helpers.bash, need_tool).
set -euo pipefail

if ! command -v bats >/dev/null; then
    echo "the script tests need the Debian package bats (apt-get install bats)"
    if [ -n "${CI:-}" ]; then
        exit 1
    fi
    exit 77
fi
exec bats "$(dirname "${BASH_SOURCE[0]}")/$1"
