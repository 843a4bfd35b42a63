#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time, all at once, on a
# scratch copy of its seed corpus, so that the committed corpus does not grow.
# Usage: fuzz/run.sh [seconds-per-target]   (default 30)
# Fails when a target finds anything; the input it found is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
targets=(text_lines file_area_scan command_tail description)
build="build-fuzz"
findings=$build/findings

CC=clang CXX=clang++ cmake -S . -B "$build" -DQUILLBOX_FUZZ=ON -DQUILLBOX_TESTS=OFF \
    -DQUILLBOX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$findings"
mkdir -p "$findings"

for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    cp fuzz/corpus/"$target"/* "$scratch/$target/"
    "$build/fuzz/${target}_fuzzer" "$scratch/$target" -max_total_time="$seconds" -timeout=10 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        >"$scratch/$target.log" 2>&1 &
    echo $! >"$scratch/$target.pid"
done

failed=0
for target in "${targets[@]}"; do
    status=0
    wait "$(cat "$scratch/$target.pid")" || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: //p' "$scratch/$target.log")
    if [ "$status" -eq 0 ]; then
        echo "$target: ${executions:-?} executions in ${seconds} s, no finding"
    else
        failed=1
        echo "$target: FAILED (exit status $status) after ${executions:-?} executions"
        grep -E 'property broken|ERROR|SUMMARY|Test unit written' "$scratch/$target.log" || true
        for input in "$findings/$target"-*; do
            [ -f "$input" ] || continue
            echo "input $input:"
            od -An -tx1 "$input" | head -20
        done
    fi
done
exit "$failed"
