#!/usr/bin/env bash
# What one QuillBox run costs against the floor of what the job can cost. Builds QuillBox in
# Release, builds the floors from floor.c (the bare floor: the same opens, reads, writes, child
# start, wait and deletions and nothing else; the promise-keeping floor: that and the checks the
# program owes its users, in the least costly way), a trivial static command interpreter
# (true.c) and a paired timer (paired-timer.c), lays out a drive, and measures side by side,
# each group in alternation with the work files copied back before each run outside the timed
# part:
#   1. a real successful run against the promise-keeping floor, also with 1,000 environment
#      entries in front of the program's variables;
#   2. a usage run (no arguments) against /bin/true;
#   3. a run with a FILEAREA.DAT of 32,767 records matching in the last one against dd of the
#      file and the floors on the same file;
#   4. a run with a DOOR.SYS whose first line is 100 MB against the promise-keeping floor;
#   5. peak resident memory of runs 3 and 4 against that of run 1: a big input fills the 64 KiB
#      read buffer and holds a line of up to 32,767 bytes, which a small one never does, and
#      beyond those nothing may grow with the input.
# The bare floor and dd run alongside in each group to show where the cost lies.
#
#     bash bench/run-cost.sh                  # BENCH_RUNS=200 timed runs of each command
#
# Needs cmake, g++ and cc with the static C library (Debian: cmake, g++, libc6-dev), and GNU
# time (/usr/bin/time, package "time") for the memory figures; run as root, the script
# installs a missing "time" itself, and otherwise skips the memory figures.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
runs=${BENCH_RUNS:-200}
readonly warm_up=5 memory_runs=11 environment_entries=1000 memory_allowance_kib=128
readonly record_size=303 record_count=32767 door_line_bytes=100000000
upload='C:\FILES\UPLOADS\NEWGAME.ZIP'

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "BENCH_RUNS must be a positive whole number" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "== installing GNU time (Debian package \"time\") for the memory figures"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time >/dev/null
fi

echo "== building (Release) in $build_dir"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j3 >/dev/null

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# Everything below runs inside the work directory, so the timed commands and the prepare steps
# use short relative paths.
cd "$work"
c_flags=(-std=c17 -O2 -Wall -Wextra -Wpedantic -Werror)
cc "${c_flags[@]}" -static -o floor "$bench_dir/floor.c"
cc "${c_flags[@]}" -static -DKEEPS_PROMISES=1 -o promise-floor "$bench_dir/floor.c"
cc "${c_flags[@]}" -static -o interpreter "$bench_dir/true.c"
cc "${c_flags[@]}" -o paired-timer "$bench_dir/paired-timer.c"
cp -- "$build_dir/quillbox" quillbox

node=drive/WC30/WCWORK/NODE1
mkdir -p "$node" normal big-area big-door
export QUILLBOX_DRIVE=$work/drive
export WCNODEID=1

echo "== generating the work files"
# The sample node: five file areas, the upload's is the fourth; DESC.SDI and FILE_ID.DIZ
# differ in their first line, so the description is merged with a separator.
cp -- "$repo_dir"/examples/sample-node/{DOOR.SYS,DESC.SDI,FILE_ID.DIZ} normal/
QUILLBOX_STAGES=$build_dir/quillbox-stages bash "$repo_dir/entry/linux/make-filearea" \
    "$repo_dir/examples/sample-node/file-areas.txt" normal/FILEAREA.DAT >/dev/null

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
# shellcheck disable=SC1003
area_record 'C:\FILES\OTHER\' >filler
# Doubling the filler is quick; it is then cut to all records but the last.
while [ "$(stat -c %s filler)" -lt $(((record_count - 1) * record_size)) ]; do
    cat filler filler >filler.next
    mv filler.next filler
done
head -c $(((record_count - 1) * record_size)) filler >big-area/FILEAREA.DAT
rm filler
# shellcheck disable=SC1003
area_record 'C:\FILES\UPLOADS\' >>big-area/FILEAREA.DAT
echo "   FILEAREA.DAT of $record_count records: $(stat -c %s big-area/FILEAREA.DAT) bytes"

{
    head -c "$door_line_bytes" /dev/zero | tr '\0' 'A'
    printf '\r\n'
    tail -n +2 normal/DOOR.SYS
} >big-door/DOOR.SYS
echo "   DOOR.SYS with a first line of $door_line_bytes bytes: $(stat -c %s big-door/DOOR.SYS) bytes"
for file in FILE_ID.DIZ DESC.SDI FILEAREA.DAT DOOR.SYS; do
    for set in big-area big-door; do
        [ -e "$set/$file" ] || cp -- "normal/$file" "$set/$file"
    done
done
# Written back now, so that the kernel does not do it while runs are timed.
sync

# The node's DOOR.SYS is read by every run and deleted by none, so it is put in place once
# for each set.
use_door() {
    cp --remove-destination -- "$1/DOOR.SYS" "$node/DOOR.SYS"
}
# The deleted work files, copied back before each run. A file still there from a run of a
# command that deletes nothing is removed rather than overwritten: ext4 flushes a file that
# was rewritten over an old one at once, which would slow down whatever touches it next.
prepare_step() {
    printf 'cp --remove-destination %s/FILEAREA.DAT %s/FILE_ID.DIZ %s/DESC.SDI %s/' \
        "$1" "$1" "$1" "$node"
}

# One checked run of QuillBox and of the floor on each set before measuring: both must print
# the same bytes (the checking interpreter shows the command text and the hand-off file),
# end with 0 and leave no work file behind.
cat >show-command <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$2"
cat "$QUILLBOX_DRIVE/WC30/WCWORK/NODE$WCNODEID/QUILLBOX.TMP"
SCRIPT
chmod +x show-command
check() {
    local set=$1 expected=$2 program status
    use_door "$set"
    for program in quillbox floor promise-floor; do
        sh -c "$(prepare_step "$set")"
        status=0
        COMSPEC=$work/show-command "./$program" "$upload" >"check-$program" || status=$?
        if [ "$status" -ne 0 ] || ! grep -qxF "$expected" "check-$program" ||
            [ -n "$(find "$node" ! -name DOOR.SYS -type f)" ]; then
            echo "check run of $program with the $set set failed (exit $status):" >&2
            cat -v "check-$program" >&2
            exit 1
        fi
    done
    for program in floor promise-floor; do
        if ! cmp -s check-quillbox "check-$program"; then
            echo "QuillBox and $program differ with the $set set:" >&2
            diff <(cat -v check-quillbox) <(cat -v "check-$program") >&2 || true
            exit 1
        fi
    done
}
check normal 'QUILBX2 4 /E JOHN SMITH'
check big-area "QUILBX2 $record_count /E JOHN SMITH"
check big-door 'QUILBX2 4 /E JOHN SMITH'
echo "   check runs: QuillBox and both floors print the same command and hand-off file"

export COMSPEC=$work/interpreter
dd_program=$(type -P dd)
true_program=/bin/true

# Other work on the machine weighs on both sides of a pair alike, but it spreads the times;
# run as root, the timer and what it starts run at the highest priority to keep it off.
priority=()
if [ "$(id -u)" -eq 0 ]; then
    priority=(nice -n -20)
fi
# Runs the paired timer over "NAME PREPARE PROGRAM [ARGUMENT...]" groups separated by "--"
# and appends its lines to times.txt.
time_together() {
    "${priority[@]}" ./paired-timer "$runs" "$warm_up" "$@" >>times.txt
}
: >times.txt
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== timing: $runs runs of each command in alternation, after $warm_up warm-up rounds"
use_door normal
time_together \
    quillbox-real "$(prepare_step normal)" ./quillbox "$upload" -- \
    promise-real "$(prepare_step normal)" ./promise-floor "$upload" -- \
    floor-real "$(prepare_step normal)" ./floor "$upload"
# The same runs with a large environment in front of the program's own variables, so that
# every look-up passes over all of it.
fillers=()
for ((i = 0; i < environment_entries; i++)); do
    fillers+=("BENCH_FILLER_$i=value of a variable the program does not read")
done
mapfile -d '' -t own_environment < <(env -0)
env -i "${fillers[@]}" "${own_environment[@]}" "${priority[@]}" ./paired-timer "$runs" \
    "$warm_up" \
    quillbox-environment "$(prepare_step normal)" ./quillbox "$upload" -- \
    promise-environment "$(prepare_step normal)" ./promise-floor "$upload" >>times.txt
rm -f -- "$node/FILE_ID.DIZ" "$node/DESC.SDI" "$node/FILEAREA.DAT" "$node/QUILLBOX.TMP"
time_together \
    quillbox-usage "" ./quillbox -- \
    true "" "$true_program"
use_door big-area
time_together \
    quillbox-area "$(prepare_step big-area)" ./quillbox "$upload" -- \
    promise-area "$(prepare_step big-area)" ./promise-floor "$upload" -- \
    floor-area "$(prepare_step big-area)" ./floor "$upload" -- \
    dd-area "cp --remove-destination big-area/FILEAREA.DAT $node/" \
    "$dd_program" "if=$node/FILEAREA.DAT" of=/dev/null bs=64k status=none
use_door big-door
time_together \
    quillbox-door "$(prepare_step big-door)" ./quillbox "$upload" -- \
    promise-door "$(prepare_step big-door)" ./promise-floor "$upload" -- \
    floor-door "$(prepare_step big-door)" ./floor "$upload" -- \
    dd-door "" "$dd_program" "if=$node/DOOR.SYS" of=/dev/null bs=64k status=none

# Columns of times.txt: name, median, first quartile, third quartile, minimum, mean (ns),
# exit code.
lookup() {
    awk -v name="$1" -v column="$2" '$1 == name { print $column }' times.txt
}
millis() {
    awk -v ns="$(lookup "$1" "$2")" 'BEGIN { printf "%.3f", ns / 1e6 }'
}
echo "   per command, ms:"
printf '   %-16s %9s %9s %9s %9s %5s\n' command median q1 q3 min exit
while read -r name _; do
    printf '   %-16s %9s %9s %9s %9s %5s\n' "$name" "$(millis "$name" 2)" "$(millis "$name" 3)" \
        "$(millis "$name" 4)" "$(millis "$name" 5)" "$(lookup "$name" 7)"
done <times.txt

# One figure: its label, the two medians and their ratio, and whether the ratio meets the aim:
# "most" for at most the limit, "none" for a figure that only shows where the cost lies.
figure() {
    local label=$1 first=$2 second=$3 a=$4 b=$5 kind=$6 limit=${7:-0}
    awk -v label="$label" -v first="$first" -v second="$second" -v a="$a" -v b="$b" \
        -v kind="$kind" -v limit="$limit" 'BEGIN {
            ratio = a / b
            if (kind == "most") {
                verdict = sprintf(" (aim at most %.2f: %s)", limit,
                    ratio <= limit ? "met" : "missed")
            }
            printf "   %-34s %s %.3f ms, %s %.3f ms: %.3f%s\n", label, first, a / 1e6, second,
                b / 1e6, ratio, verdict
        }'
}
median_of() {
    lookup "$1" 2
}
echo "== figures (ratios of medians)"
figure "1 real run" quillbox promise-floor "$(median_of quillbox-real)" \
    "$(median_of promise-real)" most 1.05
figure "1 real run, $environment_entries more entries" quillbox promise-floor \
    "$(median_of quillbox-environment)" "$(median_of promise-environment)" most 1.05
figure "  real run" quillbox floor "$(median_of quillbox-real)" "$(median_of floor-real)" \
    none
figure "  real run, the promises" promise-floor floor "$(median_of promise-real)" \
    "$(median_of floor-real)" none
figure "2 usage run" quillbox /bin/true "$(median_of quillbox-usage)" "$(median_of true)" \
    most 1.0
figure "3 32,767 records" quillbox dd "$(median_of quillbox-area)" "$(median_of dd-area)" \
    most 1.05
figure "  32,767 records" quillbox promise-floor "$(median_of quillbox-area)" \
    "$(median_of promise-area)" none
figure "  32,767 records, the floor" floor dd "$(median_of floor-area)" \
    "$(median_of dd-area)" none
# What the big file adds to a run, taken from two sessions: runs 3 and 1 of each program.
growth() {
    awk -v a="$(median_of "$1")" -v b="$(median_of "$2")" -v c="$(median_of "$3")" \
        -v d="$(median_of "$4")" 'BEGIN {
            printf "   %-34s quillbox +%.3f ms, promise-floor +%.3f ms: %.3f\n",
                "  what 32,767 records add", (a - b) / 1e6, (c - d) / 1e6, (a - b) / (c - d)
        }'
}
growth quillbox-area quillbox-real promise-area promise-real
figure "4 100 MB DOOR.SYS line" quillbox promise-floor "$(median_of quillbox-door)" \
    "$(median_of promise-door)" most 1.2
figure "  100 MB DOOR.SYS line" quillbox dd "$(median_of quillbox-door)" \
    "$(median_of dd-door)" none
figure "  100 MB DOOR.SYS line, the promises" promise-floor floor "$(median_of promise-door)" \
    "$(median_of floor-door)" none

if [ -x /usr/bin/time ]; then
    # Median over memory_runs runs of QuillBox's peak resident memory, in KiB, with one set.
    peak_memory() {
        local set=$1 i
        use_door "$set"
        for ((i = 0; i < memory_runs; i++)); do
            sh -c "$(prepare_step "$set")"
            /usr/bin/time -v -o time.txt ./quillbox "$upload" >/dev/null
            awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
        done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
    }
    memory_normal=$(peak_memory normal)
    memory_area=$(peak_memory big-area)
    memory_door=$(peak_memory big-door)
    echo "== peak memory (maximum resident set size, median of $memory_runs runs)"
    memory_added() {
        awk -v label="$1" -v run="$2" -v big="$3" -v small="$4" -v limit="$memory_allowance_kib" \
            'BEGIN {
                added = big - small
                printf "   %-34s %s %d KiB, run 1 %d KiB: %+d KiB (aim at most +%d KiB: %s)\n",
                    label, run, big, small, added, limit, added <= limit ? "met" : "missed"
            }'
    }
    memory_added "5 32,767 records" "run 3" "$memory_area" "$memory_normal"
    memory_added "5 100 MB DOOR.SYS line" "run 4" "$memory_door" "$memory_normal"
else
    echo "== peak memory: skipped, /usr/bin/time is not installed (Debian package \"time\")"
fi

echo "== machine"
echo "   $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
    "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)," \
    "$(df --output=fstype "$work" | tail -n 1) in $(dirname "$work"), $(cc --version | head -n 1)"
echo "   timer priority: ${priority[*]:-normal}"
echo "   load average (1, 5, 15 minutes) before timing: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
