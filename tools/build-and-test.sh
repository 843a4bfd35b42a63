#!/usr/bin/env bash
# Builds both programs and every test in build/, and runs all the tests: the C++ suites, the
# black-box runs and the bats suites of the Linux entry points, with uploads made by the
# archivers callers use. What is missing for that is installed first (tools/needs.bash).
#
#     bash tools/build-and-test.sh
#
# CXXFLAGS from the environment reach the first configure of build/, as CMake takes them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=needs.bash
source tools/needs.bash

need_packages build-and-test.sh "${build_needs[@]}" \
    libgtest-dev:/usr/include/gtest/gtest.h bats:bats \
    zip:zip 7zip:7zz gcab:gcab xz-utils:xz bzip2:bzip2 arj:arj unar:unar python3:python3

jobs=$(nproc)
cmake -S . -B build
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
