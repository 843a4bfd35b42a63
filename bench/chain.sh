#!/usr/bin/env bash
# What a whole upload costs on a Linux board against the least it can cost. The board starts
# the entry point quilbx1.sh, which runs the stages program's first stage, QuillBox, the
# interpreter QuillBox is given, the second stage, and ends with a file-list entry and a log
# line. The floor is chain-floor.cpp: the same promised work with the same checks, in one
# small static program linked to libarchive that is its own interpreter and second stage;
# started as chain-floor-kept, it also keeps the chain's own promises (the node lock, the set
# for a retry, work files that land whole and are recorded) in the fewest calls it can.
# The script measures, on the sample node (examples/make-sample-node.sh):
#   1. the whole upload against the floor and the floor that keeps the chain's promises, paired
#      and alternating, after checking once that each ends with 0, leaves only DOOR.SYS in the
#      node (and in QBKEPT only the node's lock) and writes the same file-list entry;
#   2. the system calls of each program of one upload of each (strace -f), of them those that
#      reach the drive, and the program starts (execve);
#   3. the stages program's calls on the drive by call and file;
#   4. the stages program's start against QuillBox's (each run with nothing to do: the stages
#      program's --help, a QuillBox usage run on an empty drive), paired and alternating;
#   5. 16 nodes at once (BENCH_NODES), each with BENCH_UPLOADS uploads of
#      its own in a row into one file list: every upload listed once in whole lines, and the
#      throughput against one node's alone.
#
#     bash bench/chain.sh                   # BENCH_RUNS=50 timed runs of each command
#
# It runs the entry point as the board does, whatever the entry point does; QUILLBOX_SCRIPTS
# names other entry points than entry/linux. Needs cmake, g++, cc, libarchive (Debian:
# libarchive-dev; with its static archive and those of the libraries it reads with the floor is
# linked statically, else dynamically), and strace.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
build_dir=$repo_dir/build-bench
scripts_dir=${QUILLBOX_SCRIPTS:-$repo_dir/entry/linux}
runs=${BENCH_RUNS:-50}
uploads_per_node=${BENCH_UPLOADS:-10}
cores=$(nproc)
nodes=${BENCH_NODES:-16}
readonly warm_up=3
upload='C:\FILES\UPLOADS\NEWGAME.ZIP'

for number in "$runs" "$uploads_per_node" "$nodes"; do
    if ! [[ "$number" =~ ^[1-9][0-9]*$ ]]; then
        echo "BENCH_RUNS, BENCH_UPLOADS and BENCH_NODES must be positive whole numbers" >&2
        exit 2
    fi
done

echo "== building (Release) in $build_dir"
cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j3 --target quillbox quillbox_stages command_interpreter >/dev/null
export QUILLBOX=$build_dir/quillbox QUILLBOX_STAGES=$build_dir/quillbox-stages

work=$(mktemp -d)
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$work"' EXIT
cd "$work"
cxx_flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror)
# Static when the C library's and libarchive's static archives are there: of the libraries
# libarchive reads with, those without one are left out, which the floor's zip reading can
# spare (the link fails, and the floor is linked dynamically, when it cannot).
static_libraries=()
for library in $(pkg-config --static --libs-only-l libarchive); do
    [ "$(g++ -print-file-name="lib${library#-l}.a")" != "lib${library#-l}.a" ] &&
        static_libraries+=("$library")
done
floor_link=static
if ! g++ "${cxx_flags[@]}" -static -o chain-floor "$bench_dir/chain-floor.cpp" \
    "${static_libraries[@]}" 2>/dev/null; then
    floor_link=dynamic
    # shellcheck disable=SC2046
    g++ "${cxx_flags[@]}" -o chain-floor "$bench_dir/chain-floor.cpp" $(pkg-config --libs libarchive)
fi
ln -s chain-floor chain-floor-kept
cc -std=c17 -O2 -Wall -Wextra -Wpedantic -Werror -o paired-timer "$bench_dir/paired-timer.c"
echo "   floor linked $floor_link; entry points $scripts_dir"

bash "$repo_dir/examples/make-sample-node.sh" "$work/pristine" >/dev/null
drive=$work/drive
node=$drive/WC30/WCWORK/NODE1
cp -r pristine "$drive"
export QUILLBOX_DRIVE=$drive WCNODEID=1
export QUILLBOX_FILEAREA=$drive/WC30/FILEAREA.DAT
export QUILLBOX_FILE_LIST=$drive/FILES/UPLOADS/FILES.BBS
export QUILLBOX_LOG=$drive/quillbox.log
unset COMSPEC QUILLBOX_BATCH_DIR
host=$drive/FILES/UPLOADS/NEWGAME.ZIP
entry=$scripts_dir/quilbx1.sh
# What each upload finds: the board's DESC.SDI back in the node, no list and no log yet.
prepare="cp pristine/WC30/WCWORK/NODE1/DESC.SDI $node/ && rm -f $QUILLBOX_FILE_LIST $QUILLBOX_LOG"
sync

kept=$drive/WC30/WCWORK/QBKEPT
echo "== check: one upload through each"
for side in chain floor kept-floor; do
    sh -c "$prepare"
    program=$entry
    [ "$side" = floor ] && program=./chain-floor
    [ "$side" = kept-floor ] && program=./chain-floor-kept
    status=0
    "$program" "$upload" "$host" >"console-$side" 2>&1 </dev/null || status=$?
    left=$(ls -A "$node")
    kept_left=$(ls -A "$kept" 2>/dev/null || true)
    if [ "$status" -ne 0 ] || [ "$left" != DOOR.SYS ] || [ ! -s "$QUILLBOX_FILE_LIST" ] ||
        { [ "$side" != floor ] && [ "$kept_left" != NODE1.LCK ]; }; then
        echo "the $side upload failed (exit $status, node holds: $left; QBKEPT: $kept_left):" >&2
        cat "console-$side" >&2
        exit 1
    fi
    cp "$QUILLBOX_FILE_LIST" "list-$side"
done
for side in floor kept-floor; do
    if ! cmp -s list-chain "list-$side"; then
        echo "the chain and the $side wrote different file-list entries:" >&2
        diff <(cat -A list-chain) <(cat -A "list-$side") >&2 || true
        exit 1
    fi
done
echo "   each exits 0, leaves DOOR.SYS alone in the node and lists the same $(wc -c <list-chain) bytes"

priority=()
if [ "$(id -u)" -eq 0 ]; then
    priority=(nice -n -20)
fi
: >times.txt
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== timing: $runs runs of each in alternation, after $warm_up warm-up rounds"
mkdir -p empty
"${priority[@]}" ./paired-timer "$runs" "$warm_up" \
    chain "$prepare" "$entry" "$upload" "$host" -- \
    floor "$prepare" ./chain-floor "$upload" "$host" -- \
    kept-floor "$prepare" ./chain-floor-kept "$upload" "$host" >>times.txt 2>timer-errors ||
    { cat timer-errors >&2; exit 1; }
QUILLBOX_DRIVE=$work/empty "${priority[@]}" ./paired-timer "$runs" "$warm_up" \
    stages-start "" "$QUILLBOX_STAGES" --help -- \
    quillbox-start "" "$QUILLBOX" >>times.txt 2>timer-errors ||
    { cat timer-errors >&2; exit 1; }
median() {
    awk -v name="$1" '$1 == name { print $2 }' times.txt
}
ratio() {
    awk -v label="$1" -v a="$(median "$2")" -v b="$(median "$3")" -v limit="${4:-}" 'BEGIN {
        printf "   %-36s %.3f ms against %.3f ms: %.3f", label, a / 1e6, b / 1e6, a / b
        if (limit != "") printf " (aim at most %.2f: %s)", limit, a / b <= limit ? "met" : "missed"
        printf "\n"
    }'
}
ratio "whole upload, chain / floor" chain floor 1.3
ratio "whole upload, chain / promise floor" chain kept-floor
ratio "promise floor / floor" kept-floor floor
ratio "start, stages program / QuillBox" stages-start quillbox-start 1.2

# One traced upload: PID CALL(...) = RESULT, descriptors shown with their paths.
trace_upload() {
    sh -c "$prepare"
    strace -f -qq -y -o "trace-$1" "$2" "$upload" "$host" >/dev/null 2>&1 </dev/null
}
# The traced calls one to a line: strace splits a call that another process interrupted into
# its start and its resumption, which are joined again here.
joined_calls() {
    awk '
        / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); pending[$1] = $0; next }
        /<\.\.\. [a-z0-9_]+ resumed>/ {
            rest = $0; sub(/.*<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
            print pending[$1] rest; delete pending[$1]; next
        }
        { print }' "$1"
}
# Calls per program (what the process last started with execve; a process that never ran
# one is a copy of its parent's program), how many reach the drive, and the program starts.
calls_by_program() {
    joined_calls "$1" | awk -v drive="$drive" '
        function named(path) { sub(/.*\//, "", path); return path }
        {
            pid = $1
            if (!(pid in program)) {
                parent = program[parent_of[pid]]
                program[pid] = parent == "" ? "(a child before its execve)" : \
                    parent ~ /^\(/ ? parent : "(a copy of " parent ")"
            }
            if ($2 ~ /^(clone|clone3|vfork|fork)\(/ && $NF ~ /^[0-9]+$/) {
                parent_of[$NF] = pid
            }
            if ($2 ~ /^execve\(/ && $0 ~ /= 0$/) {
                match($2, /"[^"]*"/)
                program[pid] = named(substr($2, RSTART + 1, RLENGTH - 2))
                starts++
                started = started " " program[pid]
            }
            calls[program[pid]]++
            # A start names the upload in its arguments without asking the drive anything.
            drive_call = $2 !~ /^execve\(/ && index($0, drive) > 0
            on_drive[program[pid]] += drive_call
            total++
            total_on_drive += drive_call
        }
        END {
            for (p in calls) {
                printf "   %-34s %5d calls, %4d on the drive\n", p, calls[p], on_drive[p]
            }
            printf "   %-34s %5d calls, %4d on the drive\n", "all", total, total_on_drive
            printf "   program starts: %d:%s\n", starts, started
        }'
}
echo "== system calls of one upload, by program (strace -f)"
trace_upload chain "$entry"
trace_upload floor ./chain-floor
trace_upload kept-floor ./chain-floor-kept
for side in chain floor kept-floor; do
    echo "   -- $side"
    calls_by_program "trace-$side"
done

echo "== the stages program's calls on the drive in one upload, by call and file (second: the"
echo "   second stage, with the interpreter's own calls when it runs the second stage itself)"
joined_calls trace-chain | awk -v drive="$drive" '
    $2 ~ /^execve\(/ && $0 ~ /= 0$/ {
        stages[$1] = ""
        if (match($0, /quillbox-stages", \[[^]]*"(first|second)"/)) {
            stages[$1] = substr($0, RSTART, RLENGTH)
            sub(/.*"/, "", stages[$1]); stages[$1] = ""
            stages[$1] = ($0 ~ /"first"/) ? "first " : "second"
        } else if ($0 ~ /command-interpreter"/) {
            # The interpreter runs the sample second stage itself.
            stages[$1] = "second"
        }
    }
    stages[$1] != "" && $2 !~ /^execve\(/ && index($0, drive) > 0 {
        call = $2; sub(/\(.*/, "", call)
        text = $0; gsub(/<[^>]*>/, "", text)
        where = substr($0, index($0, drive) + length(drive))
        sub(/[">,].*/, "", where)
        # One upload'"'"'s kept set and temporary names stand for all.
        gsub(/NODE1-[0-9]+-[0-9]+/, "NODE1-<time>", where)
        gsub(/\.quillbox-stages\.[A-Za-z0-9]+/, ".quillbox-stages.<temporary>", where)
        if (where == "") where = "(the drive)"
        count[stages[$1] " " call " " where]++
    }
    END { for (key in count) printf "   %3d %s\n", count[key], key }' | sort -k2,2 -k4

echo "== $nodes nodes at once, $uploads_per_node uploads each, one file list"
lay_out_nodes() {
    rm -rf many
    cp -r pristine many
    local n i
    for ((n = 1; n <= nodes; n++)); do
        mkdir -p "many/WC30/WCWORK/NODE$n"
        cp pristine/WC30/WCWORK/NODE1/{DOOR.SYS,DESC.SDI} "many/WC30/WCWORK/NODE$n/"
        for ((i = 1; i <= uploads_per_node; i++)); do
            cp pristine/FILES/UPLOADS/NEWGAME.ZIP "$(printf 'many/FILES/UPLOADS/N%02dU%03d.ZIP' "$n" "$i")"
        done
    done
    rm -f many/FILES/UPLOADS/NEWGAME.ZIP
    sync
}
# One node's uploads in a row, each finding the board's DESC.SDI in place as the board leaves it,
# into the one file list or, with "own", a list of the node's own.
node_uploads() {
    local n=$1 lists=${2:-one} i name list=$work/many/FILES/UPLOADS/FILES.BBS
    [ "$lists" = own ] && list=$work/many/FILES/UPLOADS/NODE$n.BBS
    for ((i = 1; i <= uploads_per_node; i++)); do
        name=$(printf 'N%02dU%03d.ZIP' "$n" "$i")
        cp pristine/WC30/WCWORK/NODE1/DESC.SDI "many/WC30/WCWORK/NODE$n/"
        QUILLBOX_DRIVE=$work/many WCNODEID=$n QUILLBOX_FILEAREA=$work/many/WC30/FILEAREA.DAT \
            QUILLBOX_FILE_LIST=$list QUILLBOX_LOG=$work/many/quillbox.log \
            "$entry" "C:\\FILES\\UPLOADS\\$name" "$work/many/FILES/UPLOADS/$name" \
            >/dev/null 2>&1 </dev/null || echo "node $n upload $name: exit $?" >>many-errors
    done
}
now_ns() {
    date +%s%N
}
lay_out_nodes
: >many-errors
start=$(now_ns)
node_uploads 1
one_node_ns=$(($(now_ns) - start))
lay_out_nodes
start=$(now_ns)
for ((n = 1; n <= nodes; n++)); do
    node_uploads "$n" &
done
wait
many_nodes_ns=$(($(now_ns) - start))
expected=$((nodes * uploads_per_node))
list=many/FILES/UPLOADS/FILES.BBS
lines_per_entry=$(wc -l <list-chain)
listed_once=0
for ((n = 1; n <= nodes; n++)); do
    for ((i = 1; i <= uploads_per_node; i++)); do
        name=$(printf 'N%02dU%03d.ZIP' "$n" "$i")
        [ "$(grep -c "^$name " "$list")" -eq 1 ] && listed_once=$((listed_once + 1))
    done
done
# Whole lines: every line ends in CR LF, and the list is just the entries, one after another.
whole=yes
if grep -qv $'\r$' "$list" || [ "$(wc -l <"$list")" -ne $((expected * lines_per_entry)) ] ||
    [ -n "$(tail -c 1 "$list" | tr -d '\n')" ]; then
    whole=no
fi
echo "   uploads listed once: $listed_once of $expected; whole lines: $whole;" \
    "failed uploads: $(wc -l <many-errors)"
awk -v one="$one_node_ns" -v many="$many_nodes_ns" -v nodes="$nodes" \
    -v uploads="$uploads_per_node" -v cores="$cores" 'BEGIN {
        single = uploads / (one / 1e9)
        together = nodes * uploads / (many / 1e9)
        most = cores < 16 ? cores : 16
        if (nodes < most) most = nodes
        aim = 0.6 * most
        printf "   one node alone: %.1f uploads/s; %d nodes at once: %.1f uploads/s: %.2f times (aim at least %.1f: %s)\n",
            single, nodes, together, together / single, aim, (together / single >= aim) ? "met" : "missed"
    }'
# The same nodes with a file list each: when the one list's lock made the nodes wait for each
# other, this would be the faster.
lay_out_nodes
start=$(now_ns)
for ((n = 1; n <= nodes; n++)); do
    node_uploads "$n" own &
done
wait
own_lists_ns=$(($(now_ns) - start))
awk -v one="$many_nodes_ns" -v own="$own_lists_ns" -v nodes="$nodes" \
    -v uploads="$uploads_per_node" 'BEGIN {
        printf "   %d nodes at once, a file list each: %.1f uploads/s; one list / a list each: %.2f\n",
            nodes, nodes * uploads / (own / 1e9), own / one
    }'

echo "== machine"
echo "   $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores," \
    "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)," \
    "$(df --output=fstype "$work" | tail -n 1) in $(dirname "$work")"
echo "   timer priority: ${priority[*]:-normal}"
echo "   load average (1, 5, 15 minutes) before timing: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
