#!/usr/bin/env bash
# How the file area search scales. Builds QuillBox in Release, makes a FILEAREA.DAT of 32,767
# records (the most an area number can count) whose last record is the upload's area, and
# measures, side by side:
#   time:   a whole QuillBox run against cat of the same file to /dev/null; rm of the file
#           and runs with a one-record FILEAREA.DAT show how a run's time splits up;
#   memory: peak resident memory of the 32,767-record run against the one-record run.
#
#     bash bench/file-area-scan.sh            # BENCH_RUNS=50 timed runs per command
#
# Uses hyperfine when it is installed (apt-get install hyperfine), a bash timing loop
# otherwise, and GNU time (/usr/bin/time, package "time") for peak memory. The program deletes
# FILEAREA.DAT and DESC.SDI at the end of every run, so they are copied back before each run,
# outside the timed part.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
runs=${BENCH_RUNS:-50}
memory_runs=5
readonly record_size=303 record_count=32767
upload='C:\FILES\UPLOADS\BENCH.ZIP'

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "BENCH_RUNS must be a positive whole number" >&2
    exit 2
fi

echo "== building (Release) in $build_dir"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# Everything below runs inside the work directory, so the timed commands are short relative
# paths with nothing in them for hyperfine to misread.
cd "$work"
cp -- "$build_dir/quillbox" quillbox
node=drive/WC30/WCWORK/NODE1
mkdir -p "$node" big one

export QUILLBOX_DRIVE=$work/drive
export WCNODEID=1

# One FILEAREA.DAT record: leading block, path length byte, path text, trailing block.
area_record() {
    local path=$1
    head -c 31 /dev/zero
    # shellcheck disable=SC2059
    printf "\\$(printf '%03o' "${#path}")"
    printf '%s' "$path"
    head -c "$((67 - ${#path}))" /dev/zero
    head -c 204 /dev/zero
}

echo "== generating a FILEAREA.DAT of $record_count records"
# shellcheck disable=SC1003
area_record 'C:\FILES\OTHER\' >filler
# Doubling the filler is quick; it is then cut to all records but the last.
while [ "$(stat -c %s filler)" -lt $(((record_count - 1) * record_size)) ]; do
    cat filler filler >filler.next
    mv filler.next filler
done
head -c $(((record_count - 1) * record_size)) filler >big/FILEAREA.DAT
rm filler
# shellcheck disable=SC1003
area_record 'C:\FILES\UPLOADS\' >>big/FILEAREA.DAT
# shellcheck disable=SC1003
area_record 'C:\FILES\UPLOADS\' >one/FILEAREA.DAT
size=$(stat -c %s big/FILEAREA.DAT)
if [ "$size" -ne $((record_count * record_size)) ]; then
    echo "generated FILEAREA.DAT has $size bytes, expected $((record_count * record_size))" >&2
    exit 1
fi
echo "   $size bytes"

door_line=0
while [ "$door_line" -lt 12 ]; do
    door_line=$((door_line + 1))
    if [ "$door_line" -eq 10 ]; then
        printf 'BENCH CALLER\r\n'
    else
        printf 'LINE %d\r\n' "$door_line"
    fi
done >"$node/DOOR.SYS"
printf 'Benchmark upload\r\n' >big/DESC.SDI
cp big/DESC.SDI one/DESC.SDI

# Puts one set of work files into the node; the program deletes them at the end of a run.
# A file left by a command that does not delete it is removed rather than overwritten:
# ext4 flushes a file that was rewritten over an old one at once, which would slow down
# whatever touches it next.
prepare() {
    cp --remove-destination -- "$1/FILEAREA.DAT" "$1/DESC.SDI" "$node/"
}

# One checked run of each set before measuring: the upload must land in the last area of the
# big file and the first of the small one. The checking interpreter prints the command text.
cat >show-command <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$2"
SCRIPT
chmod +x show-command
check() {
    local set=$1 expected=$2 output status=0
    prepare "$set"
    output=$(COMSPEC=$work/show-command ./quillbox "$upload") || status=$?
    if [ "$status" -ne 0 ] || [[ "$output" != *"$expected"* ]] || [ -e "$node/FILEAREA.DAT" ]; then
        echo "check run with $set/FILEAREA.DAT failed (exit $status):" >&2
        printf '%s\n' "$output" >&2
        exit 1
    fi
}
check big "QUILBX2 $record_count X BENCH CALLER"
check one "QUILBX2 1 X BENCH CALLER"
echo "   check runs found areas $record_count and 1"

# The trivial interpreter for the measured runs: starting it is part of every real run too.
export COMSPEC=/bin/true

millis() {
    awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

# The timed commands, each with the set of work files put in place before it. The rm and
# one-record rows are there to split a run's time into start-up, reading and deleting.
names=(quillbox-32767 cat-32767 rm-32767 quillbox-1 cat-1)
sets=(big big big one one)
run_named() {
    case "$1" in
        quillbox-*) ./quillbox "$upload" ;;
        cat-*) cat "$node/FILEAREA.DAT" ;;
        rm-*) rm "$node/FILEAREA.DAT" ;;
    esac
}
hyperfine_command() {
    case "$1" in
        quillbox-*) printf '%s' "./quillbox '$upload'" ;;
        cat-*) printf '%s' "cat $node/FILEAREA.DAT" ;;
        rm-*) printf '%s' "rm $node/FILEAREA.DAT" ;;
    esac
}

# Leaves "name mean median" lines, in seconds, in times.txt.
time_with_hyperfine() {
    local arguments=() i
    for i in "${!names[@]}"; do
        arguments+=(--prepare "cp --remove-destination ${sets[i]}/FILEAREA.DAT ${sets[i]}/DESC.SDI $node/"
            --command-name "${names[i]}" "$(hyperfine_command "${names[i]}")")
    done
    hyperfine -N --runs "$runs" --warmup 3 --style none --export-csv times.csv \
        "${arguments[@]}" >/dev/null
    # Columns: command,mean,stddev,median,user,system,min,max
    awk -F, 'NR > 1 { print $1, $2, $4 }' times.csv >times.txt
}

# The same without hyperfine: bash's own clock around each run, no extra process timed.
now_micros() {
    if [ -n "${EPOCHREALTIME:-}" ]; then
        printf '%s' "${EPOCHREALTIME//[!0-9]/}"
    else
        printf '%s' "$(($(date +%s%N) / 1000))"
    fi
}
time_with_loop() {
    local round i start end
    for i in "${!names[@]}"; do
        : >"${names[i]}.us"
    done
    for ((round = 0; round < runs + 3; round++)); do
        for i in "${!names[@]}"; do
            prepare "${sets[i]}"
            start=$(now_micros)
            run_named "${names[i]}" >/dev/null
            end=$(now_micros)
            # The first three rounds only warm up.
            [ "$round" -lt 3 ] || echo "$((end - start))" >>"${names[i]}.us"
        done
    done
    : >times.txt
    for i in "${!names[@]}"; do
        sort -n "${names[i]}.us" | awk -v name="${names[i]}" '
            { v[NR] = $1; sum += $1 }
            END {
                median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                printf "%s %.9f %.9f\n", name, sum / NR / 1e6, median / 1e6
            }' >>times.txt
    done
}

if command -v hyperfine >/dev/null; then
    timer="hyperfine $(hyperfine --version | awk '{ print $2 }')"
    time_with_hyperfine
else
    timer="bash timing loop"
    time_with_loop
fi

lookup() {
    awk -v name="$1" -v column="$2" '$1 == name { print $column }' times.txt
}
row() {
    printf '   %-40s %10s %10s\n' "$1" "$(millis "$(lookup "$2" 2)")" "$(millis "$(lookup "$2" 3)")"
}
# (a - b) / (c - d) on the medians: the cost that grows with the file, QuillBox against cat.
marginal_ratio() {
    awk -v a="$(lookup "$1" 3)" -v b="$(lookup "$2" 3)" -v c="$(lookup "$3" 3)" \
        -v d="$(lookup "$4" 3)" 'BEGIN { printf "%.3f", (a - b) / (c - d) }'
}
echo "== time per run: $runs runs each, 3 warm-up, $timer, $(nproc) cores, $(uname -sr)"
printf '   %-40s %10s %10s\n' "" "mean ms" "median ms"
row "quillbox, $record_count records, last matches" quillbox-32767
row "cat of the same file to /dev/null" cat-32767
row "rm of the same file" rm-32767
row "quillbox, 1 record" quillbox-1
row "cat, 1 record" cat-1
time_ratio_mean=$(ratio "$(lookup quillbox-32767 2)" "$(lookup cat-32767 2)")
time_ratio_median=$(ratio "$(lookup quillbox-32767 3)" "$(lookup cat-32767 3)")
echo "   time ratio quillbox/cat: mean $time_ratio_mean, median $time_ratio_median (aim: at most 1.3)"
echo "   growth with the file, quillbox/cat (32767 minus 1 record, medians):" \
    "$(marginal_ratio quillbox-32767 quillbox-1 cat-32767 cat-1)"

if [ ! -x /usr/bin/time ]; then
    echo "== peak memory: skipped, /usr/bin/time is not installed (Debian package \"time\")"
    exit 0
fi

# Median of the peak resident memory, in KiB, over memory_runs runs with one set.
peak_memory() {
    local set=$1 i
    for ((i = 0; i < memory_runs; i++)); do
        prepare "$set"
        /usr/bin/time -f %M -o peak.txt ./quillbox "$upload" >/dev/null
        cat peak.txt
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
memory_big=$(peak_memory big)
memory_one=$(peak_memory one)
echo "== peak memory (max RSS, median of $memory_runs runs)"
printf '   %-36s %8s KiB\n' "quillbox, $record_count records" "$memory_big" \
    "quillbox, 1 record" "$memory_one"
echo "   memory ratio $record_count/1: $(ratio "$memory_big" "$memory_one") (aim: within 5 percent)"
