# shellcheck shell=bash
# Many nodes on two mounts of one share, and the share's own faults, for run.sh: it sources this
# with the servers running and work, sshfs_dirs, smb_dirs, tree, descendants, await, stop_server,
# start_sshd, start_smbd, sshd_pid_file and smbd_pid_file set.
#
# DOS paths end in a backslash inside single quotes (SC1003); run.sh sets the variables named
# above (SC2154).
# shellcheck disable=SC1003,SC2154

scripts=$tree/entry/linux

# lay_board BOARD: areas C:\FILES\GAMES\ (1) and C:\FILES\UPLOADS\ (2), the master FILEAREA.DAT,
# the upload directory and the node directory on the share.
lay_board() {
    mkdir -p "$1/drive/FILES/UPLOADS" "$1/drive/WC30/WCWORK"
    printf '%s\n' 'C:\FILES\GAMES\' 'C:\FILES\UPLOADS\' >"$work/areas.txt"
    "$scripts/make-filearea" "$work/areas.txt" "$1/FILEAREA.DAT"
}

# make_node BOARD ID
make_node() {
    mkdir -p "$1/drive/WC30/WCWORK/NODE$2"
    printf '%s\r\n' COM1: 38400 8 "$2" 38400 Y N Y Y "CALLER $2" 'SPRINGFIELD, OR' \
        >"$1/drive/WC30/WCWORK/NODE$2/DOOR.SYS"
}

# make_zip BOARD NAME [DIZ]: an upload holding README.TXT and, given DIZ, a FILE_ID.DIZ of that
# one line.
make_zip() {
    local staging
    staging=$(mktemp -d "$work/staging.XXXXXX")
    echo readme >"$staging/README.TXT"
    [ "$#" -lt 3 ] || printf '%s\r\n' "$3" >"$staging/FILE_ID.DIZ"
    (cd "$staging" && zip -q -X "$work/upload.zip" ./*)
    cp "$work/upload.zip" "$1/drive/FILES/UPLOADS/$2"
    rm -rf "$staging" "$work/upload.zip"
}

# first_stage BOARD ID NAME: the first stage as the board starts it, bounded to 60 s; sets
# status, elapsed (s), elapsed_ms and stderr_file.
first_stage() {
    local begun
    stderr_file=$work/stage.err
    begun=$(date +%s%N)
    status=0
    WCNODEID=$2 QUILLBOX_DRIVE=$1/drive QUILLBOX_FILEAREA=$1/FILEAREA.DAT \
        QUILLBOX_FILE_LIST=$1/FILES.BBS QUILLBOX_LOG=$1/quillbox.log \
        timeout -s KILL 60 "$scripts/quilbx1.sh" "C:\\FILES\\UPLOADS\\$3" \
        </dev/null >"$work/stage.out" 2>"$stderr_file" || status=$?
    elapsed_ms=$((($(date +%s%N) - begun) / 1000000))
    elapsed=$((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000)))
}

# retry_stage BOARD ID LINE: the printed retry line, run as the board runs the first stage;
# sets status and stderr_file as first_stage does.
retry_stage() {
    stderr_file=$work/stage.err
    status=0
    WCNODEID=$2 QUILLBOX_DRIVE=$1/drive QUILLBOX_FILEAREA=$1/FILEAREA.DAT \
        QUILLBOX_FILE_LIST=$1/FILES.BBS QUILLBOX_LOG=$1/quillbox.log \
        timeout -s KILL 60 sh -c "$3" </dev/null >"$work/stage.out" 2>"$stderr_file" || status=$?
}

# retry_while_kept BOARD NODE: a share may hold a file of an earlier run busy for a while after
# its holder let go, so that the run could not clear the node: the run is then kept, and its
# printed retry is what the board does, up to three times.
retry_while_kept() {
    local retry attempt
    for attempt in 1 2 3; do
        [ "$status" -eq 3 ] || break
        retry=$(sed -n 's/.*; to list it again: //p' "$stderr_file" | tail -n 1)
        [ -n "$retry" ] || break
        echo "  kept with a retry (the share held a file busy), attempt $attempt: $retry"
        sleep 2
        retry_stage "$1" "$2" "$retry"
    done
}

# entry_of LIST NAME: the list entry of NAME, its first line and the continuation lines after.
entry_of() {
    awk -v name="$2 " 'index($0, name) == 1 { on = 1; print; next }
        on && /^             / { print; next } { on = 0 }' "$1"
}

# listed_alone BOARD NAME DESCRIPTION: whether the board's list holds NAME once, with the one
# line DESCRIPTION and nothing of another upload's; sets seen to the entry found, for the
# message of a failure, so it goes first in a check.
listed_alone() {
    seen=$(entry_of "$1/FILES.BBS" "$2")
    [ "$seen" = "$(printf '%-13s%s\r' "$2" "$3")" ]
}

# spy SCRIPT: the second stage runs SCRIPT, then the real one.
spy() {
    export QUILLBOX_BATCH_DIR=$work/batch
    mkdir -p "$QUILLBOX_BATCH_DIR"
    {
        printf '%s\n' "$1"
        printf 'exec bash %q "$@"\n' "$scripts/quilbx2.sh"
    } >"$QUILLBOX_BATCH_DIR/quilbx2.sh"
}

# signal_server KIND SIGNAL: the shell command that sends SIGNAL to every process of the
# server as it runs then. smbd forks a process for each new connection, which outlives the
# first one's death unless it is named too: its open files would then stay held.
signal_server() {
    if [ "$1" = sshfs ]; then
        echo "kill -$2 $(cat "$sshd_pid_file") $(descendants "$(cat "$sshd_pid_file")" | tr '\n' ' ')"
    else
        echo "pkill -$2 -f -- '-s $work/smb/smb.conf'"
    fi
}

fault_failed() {
    echo "  FAILED: $1"
    echo "  console of the run:"
    sed 's/^/    /' "$stderr_file" "$work/stage.out"
    fault_verdict=1
}

# many_nodes KIND DIRECTORY-1 DIRECTORY-2: 16 nodes, each running 5 uploads one after the other,
# all nodes at once, the odd ones through the first mount and the even ones through the second.
# Fewer nodes came through a lock that two machines could hold at once.
many_nodes() {
    local kind=$1 board=$2/many node round name pids=() failures=0 seen
    local node_count=16 round_count=5
    local uploads=$((node_count * round_count))
    local begun=$SECONDS
    lay_board "$board"
    for node in $(seq "$node_count"); do
        make_node "$board" "$node"
        for round in $(seq "$round_count"); do
            make_zip "$board" "N${node}R$round.ZIP" "NODE $node ROUND $round"
        done
    done
    for node in $(seq "$node_count"); do
        (
            mount=$2
            [ $((node % 2)) -eq 1 ] || mount=$3
            for round in $(seq "$round_count"); do
                code=0
                WCNODEID=$node QUILLBOX_DRIVE=$mount/many/drive \
                    QUILLBOX_FILEAREA=$mount/many/FILEAREA.DAT \
                    QUILLBOX_FILE_LIST=$mount/many/FILES.BBS QUILLBOX_LOG=$mount/many/quillbox.log \
                    timeout -s KILL 120 "$scripts/quilbx1.sh" "C:\\FILES\\UPLOADS\\N${node}R$round.ZIP" \
                    </dev/null >/dev/null 2>"$work/many-$kind-$node-$round.err" || code=$?
                echo "N${node}R$round $code"
            done >"$work/many-$kind-$node.status"
        ) &
        pids+=("$!")
    done
    wait "${pids[@]}"
    echo "== $kind: $node_count nodes x $round_count rounds on two mounts:" \
        "$((SECONDS - begun)) s"
    for node in $(seq "$node_count"); do
        for round in $(seq "$round_count"); do
            name=N${node}R$round.ZIP
            if ! grep -qx "N${node}R$round 0" "$work/many-$kind-$node.status"; then
                echo "  FAILED: $name: $(grep "^N${node}R$round " "$work/many-$kind-$node.status")"
                sed 's/^/    /' "$work/many-$kind-$node-$round.err"
                failures=$((failures + 1))
                continue
            fi
            if ! listed_alone "$board" "$name" "NODE $node ROUND $round"; then
                echo "  FAILED: $name is not listed once with its own description: ${seen@Q}"
                failures=$((failures + 1))
            fi
        done
        seen=$(ls "$board/drive/WC30/WCWORK/NODE$node")
        if [ "$seen" != DOOR.SYS ]; then
            echo "  FAILED: node $node holds more than DOOR.SYS: ${seen//$'\n'/ }"
            failures=$((failures + 1))
        fi
    done
    seen=$(wc -l <"$board/FILES.BBS")
    [ "$seen" -eq "$uploads" ] || {
        echo "  FAILED: the file list has $seen lines, not $uploads"
        failures=$((failures + 1))
    }
    seen=$(grep -cE ' exit=0 kept=- quillbox=(-|"([^"]|"")*") listed' "$board/quillbox.log" || true)
    [ "$seen" -eq "$uploads" ] || {
        echo "  FAILED: the log has $seen lines of listed uploads, not $uploads"
        failures=$((failures + 1))
    }
    [ "$failures" -eq 0 ] && echo "  all $uploads uploads listed exactly once, with their own descriptions"
    [ "$failures" -eq 0 ]
}

# The server killed while the second stage runs; once it is back, the node's next upload is
# listed with its own description only.
fault_server_killed() {
    local kind=$1 board=$2/killed seen
    lay_board "$board"
    make_node "$board" 1
    make_zip "$board" FIRST.ZIP 'FIRST FILE_ID.DIZ'
    printf 'FIRST DESC.SDI\r\n' >"$board/drive/WC30/WCWORK/NODE1/DESC.SDI"
    spy "$(signal_server "$kind" KILL)"
    first_stage "$board" 1 FIRST.ZIP
    echo "  server killed in the second stage: exit $status after $elapsed s"
    # Whatever is left of the server goes first, should the kill have missed it.
    if [ "$kind" = sshfs ]; then
        stop_server "$sshd_pid_file"
        start_sshd
    else
        eval "$(signal_server smb KILL)" || true
        stop_server "$smbd_pid_file"
        start_smbd
    fi
    await ls "$board/drive/WC30/WCWORK/NODE1" >/dev/null
    unset QUILLBOX_BATCH_DIR
    make_zip "$board" SECOND.ZIP 'SECOND FILE_ID.DIZ'
    first_stage "$board" 1 SECOND.ZIP
    # A share that came back may still hold a file of the killed run busy for a while.
    retry_while_kept "$board" 1
    if ! listed_alone "$board" SECOND.ZIP 'SECOND FILE_ID.DIZ' || [ "$status" -ne 0 ]; then
        fault_failed "$kind: after the server came back, the next upload: exit $status, listed as ${seen@Q}"
    else
        echo "  ok: the next upload is listed with its own description only"
    fi
}

# Another machine holds FILE_ID.DIZ open through the clean-up (SMB refuses the deletion): the
# upload is listed still, the log names what was left, and the next run does not take it.
fault_held_open() {
    local board=$1/held other=$2/held seen
    lay_board "$board"
    make_node "$board" 1
    make_zip "$board" HELD.ZIP 'HELD FILE_ID.DIZ'
    # The second stage goes on only once the holder has the file open.
    spy "setsid sleep 120 <'$other/drive/WC30/WCWORK/NODE1/FILE_ID.DIZ' >/dev/null 2>&1 &
echo \$! >'$work/holder.pid'
until readlink /proc/\$!/fd/0 | grep -q FILE_ID.DIZ; do sleep 0.05; done"
    first_stage "$board" 1 HELD.ZIP
    local holder
    holder=$(cat "$work/holder.pid")
    kill "$holder"
    while kill -0 "$holder" 2>/dev/null; do sleep 0.05; done
    unset QUILLBOX_BATCH_DIR
    if ! listed_alone "$board" HELD.ZIP 'HELD FILE_ID.DIZ' || [ "$status" -ne 0 ] ||
        ! grep -q 'left in the node: .*FILE_ID.DIZ' "$stderr_file"; then
        fault_failed "smb: FILE_ID.DIZ held by the other mount: exit $status, listed as ${seen@Q}"
        return
    fi
    echo "  ok: held FILE_ID.DIZ: listed, and the log says it was left"
    make_zip "$board" NEXT.ZIP
    printf 'NEXT DESC.SDI\r\n' >"$board/drive/WC30/WCWORK/NODE1/DESC.SDI"
    first_stage "$board" 1 NEXT.ZIP
    # The holder is gone, but the server may not have closed its file yet; the run then keeps
    # the upload rather than let QuillBox read the left FILE_ID.DIZ.
    retry_while_kept "$board" 1
    if ! listed_alone "$board" NEXT.ZIP 'NEXT DESC.SDI' || [ "$status" -ne 0 ]; then
        fault_failed "smb: the run after the held FILE_ID.DIZ: exit $status, listed as ${seen@Q}"
    else
        echo "  ok: the next run does not take the left FILE_ID.DIZ"
    fi
}

# The server stops answering in the second stage: the time limit ends the run, exit 4, and the
# kept set stays. What follows the limit (the clean-up, the log) waits on the share's own
# timeouts, so the run is only bounded well below the 60 s that would mean it hangs.
fault_server_stopped() {
    local kind=$1 board=$2/stopped kept
    lay_board "$board"
    make_node "$board" 1
    make_zip "$board" STOPPED.ZIP 'STOPPED FILE_ID.DIZ'
    spy "$(signal_server "$kind" STOP)"
    QUILLBOX_TIME_LIMIT=5 first_stage "$board" 1 STOPPED.ZIP
    eval "$(signal_server "$kind" CONT)"
    unset QUILLBOX_BATCH_DIR
    kept=$(sed -n 's/.* kept=\([^ ]*\) .*/\1/p' "$stderr_file" | tail -n 1)
    if [ "$status" -ne 4 ] || [ "$elapsed_ms" -gt 45000 ] ||
        [ -z "$kept" ] || [ "$kept" = - ] || ! await test -d "$kept"; then
        fault_failed "$kind: server stopped, QUILLBOX_TIME_LIMIT=5: exit $status after $elapsed s, kept=${kept:-none}"
    else
        echo "  ok: server stopped: exit 4 after $elapsed s, the kept set kept"
    fi
}

# share_faults KIND: the faults of the share KIND.
share_faults() {
    fault_verdict=0
    echo "== $1: faults"
    if [ "$1" = sshfs ]; then
        fault_server_killed sshfs "${sshfs_dirs[0]}"
        fault_server_stopped sshfs "${sshfs_dirs[0]}"
    else
        fault_server_killed smb "${smb_dirs[0]}"
        fault_held_open "${smb_dirs[@]}"
        fault_server_stopped smb "${smb_dirs[0]}"
    fi
    return "$fault_verdict"
}
