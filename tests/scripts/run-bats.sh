#!/usr/bin/env bash
# Runs one bats file of the script tests, as ctest does: run-bats.sh FILE.bats
#
# The tests need bats and the archivers that make real uploads. Where one is missing the file
# is skipped (exit code 77, which ctest reports as skipped) with the packages to install; in CI
# (CI set) a missing tool is a failure instead, so that no test goes quietly unrun.
set -euo pipefail

missing=()
command -v bats >/dev/null || missing+=(bats)
command -v zip >/dev/null || missing+=(zip)
command -v 7zz >/dev/null || command -v 7z >/dev/null || missing+=(7zip)
command -v gcab >/dev/null || missing+=(gcab)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "the script tests need the Debian packages: ${missing[*]} (apt-get install ${missing[*]})"
    if [ -n "${CI:-}" ]; then
        exit 1
    fi
    exit 77
fi
exec bats "$(dirname "${BASH_SOURCE[0]}")/$1"
