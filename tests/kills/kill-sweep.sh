#!/usr/bin/env bash
# Kills the first stage at each system call of a clean run of the sample node and checks what
# an upload is promised, whatever the moment of the kill:
#
#     bash tests/kills/kill-sweep.sh [--every K] [BUILD-DIR]
#
# A clean run of quilbx1.sh 'C:\FILES\UPLOADS\NEWGAME.ZIP' on the sample board is traced with
# strace, the stages program's own calls alone (what QuillBox and the second stage do is theirs).
# Then, for each call N of that trace (every K-th with --every), on a fresh copy of the board:
#
#   1. the same run, killed with SIGKILL at call N (strace's fault injection, at the k-th call of
#      that system call), and what it left running (QuillBox, the second stage) waited for;
#   2. the recovery the guides name: the retry line the log printed for it, run as printed; or,
#      when the log holds no line for it and no kept set of it stands, the first stage run
#      again as the board ran it;
#   3. the next upload on the node, NEXTGAME.ZIP, from another caller and with no DESC.SDI of
#      its own;
#   4. when NEWGAME.ZIP is still not listed, each kept set of it retried.
#
# The promises checked: NEWGAME.ZIP listed at most once; when not listed after 1 to 3, kept in a
# set whose retry lists it once; listed with its own description and caller; NEXTGAME.ZIP listed
# once with its own description and caller, never the killed caller's words; every line of the
# list and the log whole.
# Each broken promise is printed with the call N; the counts come last. Exits 1 when a promise
# was broken.
#
# The programs are BUILD-DIR's (build/ by default); strace must be installed.
set -euo pipefail

every=1
if [ "${1:-}" = --every ]; then
    every=$2
    shift 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
scripts=$repo/entry/linux
stages=$build/quillbox-stages
quillbox=$build/quillbox
for program in "$stages" "$quillbox"; do
    if [ ! -x "$program" ]; then
        echo "${0##*/}: no $program: build first" >&2
        exit 2
    fi
done
if ! command -v strace >/dev/null; then
    echo "${0##*/}: strace is not installed: apt-get install strace" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

upload='C:\FILES\UPLOADS\NEWGAME.ZIP'
next_upload='C:\FILES\UPLOADS\NEXTGAME.ZIP'
# The first line of the sample DESC.SDI, and of the next upload's FILE_ID.DIZ.
killed_words='Space trading game'
next_words="Next caller's own game"

# The board as the sample lays it out, and the next caller's upload beside NEWGAME.ZIP.
template=$work/template
QUILLBOX_STAGES=$stages bash "$repo/examples/make-sample-node.sh" "$template" >/dev/null
mkdir "$work/next"
printf '%s\r\n' "$next_words" >"$work/next/FILE_ID.DIZ"
(cd "$work/next" && cmake -E tar cf "$template/FILES/UPLOADS/NEXTGAME.ZIP" --format=zip FILE_ID.DIZ)
node=WC30/WCWORK/NODE1
kept_sets=WC30/WCWORK/QBKEPT

# board_env BOARD: the settings the board gives every first stage.
board_env() {
    export QUILLBOX_DRIVE=$1 WCNODEID=1 QUILLBOX_FILEAREA=$1/WC30/FILEAREA.DAT
    export QUILLBOX_FILE_LIST=$1/FILES/UPLOADS/FILES.BBS QUILLBOX_LOG=$1/quillbox.log
    export QUILLBOX=$quillbox QUILLBOX_STAGES=$stages COMSPEC=$build/command-interpreter
    export QUILLBOX_BATCH_DIR=$scripts
    unset QUILLBOX_DOOR_SYS QUILLBOX_KEPT
}

# first_stage BOARD ARGUMENT...: the first stage as the board runs it, bounded to a minute.
first_stage() {
    local board=$1
    shift
    (board_env "$board" && timeout -s KILL 60 bash "$scripts/quilbx1.sh" "$@") \
        </dev/null >>"$board/console" 2>&1 || true
}

# stage_under_strace BOARD OPTION...: the stages program as quilbx1.sh starts it for the
# upload, under strace with the options, in a session of its own; waits for all it started.
# Sets stage_status to its exit status.
stage_under_strace() {
    local board=$1
    shift
    (
        board_env "$board"
        exec setsid strace -qq "$@" "$stages" first "$upload" "$board/FILES/UPLOADS/NEWGAME.ZIP"
    ) </dev/null >>"$board/console" 2>&1 &
    local session=$!
    stage_status=0
    wait "$session" 2>/dev/null || stage_status=$?
    local waited=0
    while pgrep -s "$session" >/dev/null && [ "$waited" -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
}

# entries BOARD NAME: how many entries the list holds for the file.
entries() {
    local list=$1/FILES/UPLOADS/FILES.BBS
    [ -f "$list" ] || {
        echo 0
        return
    }
    grep -c "^$2 " "$list" || true
}

# entry BOARD NAME: the file's entry, its first line and the continuation lines after.
entry() {
    local list=$1/FILES/UPLOADS/FILES.BBS
    [ -f "$list" ] || return 0
    awk -v name="$2 " 'index($0, name) == 1 { on = 1; print; next }
        on && /^ / { print; next } { on = 0 }' "$list"
}

# retry_lines BOARD: the KEPT of each retry line the log printed for NEWGAME.ZIP.
retry_lines() {
    local log=$1/quillbox.log
    [ -f "$log" ] || return 0
    grep -F "upload=$upload " "$log" | sed -n 's/.*; to list it again: [^ ]*quilbx1\.sh --retry \(.*\)$/\1/p'
}

# kept_sets_of BOARD: the complete kept sets that hold NEWGAME.ZIP.
kept_sets_of() {
    local set
    for set in "$1/$kept_sets"/NODE1-*; do
        if [ -d "$set" ] && [ "${set%.NEW}" = "$set" ] && [ -f "$set/UPLOAD" ] &&
            [ "$(head -n 1 "$set/UPLOAD")" = "$upload" ]; then
            printf '%s\n' "$set"
        fi
    done
}

broken=0
runs=0
killed=0
reruns=0
broke() {
    printf 'call %s (%s #%s): %s\n' "$n" "$call" "$nth" "$1"
    broken_here=1
}

# The clean run's calls, each as its system call's name and how many of that name came before.
clean=$work/clean
cp -a "$template" "$clean"
stage_under_strace "$clean" -o "$work/trace"
if [ "$(entries "$clean" NEWGAME.ZIP)" != 1 ]; then
    echo "${0##*/}: the clean run did not list NEWGAME.ZIP:" >&2
    cat "$clean/console" >&2
    exit 1
fi
awk -F'(' '/^[a-z_0-9]+\(/ { seen[$1]++; print $1, seen[$1] }' "$work/trace" >"$work/calls"
total=$(wc -l <"$work/calls")
echo "the clean run made $total system calls; killing it at every ${every}th"

n=0
while read -r call nth; do
    n=$((n + 1))
    [ $(((n - 1) % every)) -eq 0 ] || continue
    runs=$((runs + 1))
    broken_here=0
    board=$work/board
    rm -rf "$board"
    cp -a "$template" "$board"
    stage_under_strace "$board" -o /dev/null -e "trace=$call" \
        -e "inject=$call:signal=KILL:when=$nth"
    # A run that took another way than the clean one may not reach that call.
    if [ "$stage_status" -eq 137 ]; then
        killed=$((killed + 1))
    fi

    # The recovery the guides name: the retry line the log printed; with no log line for the
    # upload and no kept set of it, the first stage run again as the board ran it.
    while read -r kept; do
        [ -n "$kept" ] && first_stage "$board" --retry "$kept"
    done < <(retry_lines "$board")
    if ! grep -qF "upload=$upload " "$board/quillbox.log" 2>/dev/null &&
        [ -z "$(kept_sets_of "$board")" ]; then
        first_stage "$board" "$upload" "$board/FILES/UPLOADS/NEWGAME.ZIP"
        reruns=$((reruns + 1))
    fi

    # The next caller: the board writes its DOOR.SYS, and it has no description of its own.
    sed -i '10s/.*/NEXT CALLER\r/' "$board/$node/DOOR.SYS"
    first_stage "$board" "$next_upload"

    if [ "$(entries "$board" NEWGAME.ZIP)" = 0 ]; then
        sets=$(kept_sets_of "$board")
        if [ -z "$sets" ]; then
            broke "NEWGAME.ZIP neither listed nor kept"
        fi
        while read -r kept; do
            [ -n "$kept" ] && first_stage "$board" --retry "$kept"
        done <<<"$sets"
        if [ -n "$sets" ] && [ "$(entries "$board" NEWGAME.ZIP)" != 1 ]; then
            broke "the retry of NEWGAME.ZIP's kept set did not list it once"
        fi
    fi
    count=$(entries "$board" NEWGAME.ZIP)
    if [ "$count" -gt 1 ]; then
        broke "NEWGAME.ZIP listed $count times"
    fi
    if [ "$count" -ge 1 ] && ! entry "$board" NEWGAME.ZIP | grep -qF "$killed_words"; then
        broke "NEWGAME.ZIP listed without its own description"
    fi
    next=$(entry "$board" NEXTGAME.ZIP)
    if [ "$(entries "$board" NEXTGAME.ZIP)" != 1 ] || ! grep -qF "$next_words" <<<"$next"; then
        broke "NEXTGAME.ZIP not listed once with its own description"
    fi
    if grep -qF "$killed_words" <<<"$next"; then
        broke "NEXTGAME.ZIP listed with the killed caller's words"
    fi
    # The caller each was listed under, as the log line of its listing names it.
    if grep -F "upload=$upload " "$board/quillbox.log" 2>/dev/null | grep -F ' listed: ' |
        grep -vqF 'caller="JOHN SMITH"'; then
        broke "NEWGAME.ZIP listed under another caller"
    fi
    if grep -F "upload=$next_upload " "$board/quillbox.log" 2>/dev/null | grep -F ' listed: ' |
        grep -vqF 'caller="NEXT CALLER"'; then
        broke "NEXTGAME.ZIP listed under another caller"
    fi
    list=$board/FILES/UPLOADS/FILES.BBS
    if [ -f "$list" ] && [ -s "$list" ] && [ "$(tail -c 2 "$list" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
        broke "the list ends in a torn line"
    fi
    if [ -f "$list" ] && grep -qv $'\r$' "$list"; then
        broke "a line of the list has no CR LF"
    fi
    log=$board/quillbox.log
    if [ -f "$log" ] && { [ -n "$(tail -c 1 "$log")" ] || grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T.* exit=[0-9]+ kept=' "$log"; }; then
        broke "a line of the log is torn"
    fi
    broken=$((broken + broken_here))
done <"$work/calls"

echo "runs: $runs (killed: $killed, run again: $reruns), broken promises: $broken"
[ "$broken" -eq 0 ]
