#!/usr/bin/env bash
# What one upload asks of the drive when the drive is a network share mounted through FUSE, where
# every call on it is a round trip to the server. The sample board (examples/make-sample-node.sh)
# is laid out once on a local disk and once on an sshfs mount of a directory served by an sshd on
# loopback, and one upload through the entry point quilbx1.sh is traced on each (strace -f -y).
# Printed for each drive:
#   1. the stages program's calls on the drive, by stage and file;
#   2. the same by stage, call and file;
#   3. of them, the calls of the share locks (PATH.SHARE-LOCK and its HOLDER).
#
#     sudo bash bench/share-calls.sh        # BENCH_BUILD=dir: its quillbox and quillbox-stages
#
# Run as root with /dev/fuse. Needs cmake, g++, strace and the Debian packages openssh-server,
# openssh-client, sshfs and fuse3; without them it says what is missing and ends with 77.
# Nothing outside its own temporary directory is changed but /run/sshd (made for sshd's
# privilege separation when missing, and removed again) and the loopback port sshd listens on.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
upload='C:\FILES\UPLOADS\NEWGAME.ZIP'
PATH=$PATH:/usr/sbin

missing=()
for tool in strace:strace sshd:openssh-server ssh-keygen:openssh-client sshfs:sshfs \
    fusermount3:fuse3; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "skipped: the share's calls are counted with the Debian packages: apt-get install ${missing[*]}" >&2
    exit 77
fi
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
    echo "skipped: the share's calls are counted as root with /dev/fuse (sshd and sshfs)" >&2
    exit 77
fi

if [ -n "${BENCH_BUILD:-}" ]; then
    build_dir=$(cd "$BENCH_BUILD" && pwd)
else
    build_dir=$repo_dir/build-bench
    cmake -S "$repo_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLBOX_TESTS=OFF >/dev/null
    cmake --build "$build_dir" -j3 --target quillbox quillbox_stages command_interpreter >/dev/null
fi
export QUILLBOX=$build_dir/quillbox QUILLBOX_STAGES=$build_dir/quillbox-stages

work=$(mktemp -d /tmp/quillbox-share-calls.XXXXXX)
mount_dir=$work/sshfs
made_run_sshd=
sshd_pid_file=$work/ssh/sshd.pid

# shellcheck disable=SC2317 # reached from the trap
tear_down() {
    if mountpoint -q "$mount_dir" 2>/dev/null; then
        fusermount3 -u -z "$mount_dir" 2>/dev/null || true
    fi
    [ ! -s "$sshd_pid_file" ] || kill "$(cat "$sshd_pid_file")" 2>/dev/null || true
    [ -z "$made_run_sshd" ] || rmdir /run/sshd 2>/dev/null || true
    if mountpoint -q "$mount_dir" 2>/dev/null; then
        echo "still mounted: $mount_dir; $work is left" >&2
        return
    fi
    [ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$work"
}
trap tear_down EXIT

# Waits up to 20 s for a command to succeed.
await() {
    local tries=0
    until "$@" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || return 1
        sleep 0.1
    done
}

# sshd on a free loopback port, and its export mounted with the options a board's machine uses.
serve_sshfs() {
    mkdir -p "$work/ssh" "$work/export" "$mount_dir"
    ssh-keygen -q -t ed25519 -N '' -C quillbox-bench -f "$work/ssh/host_key"
    ssh-keygen -q -t ed25519 -N '' -C quillbox-bench -f "$work/ssh/client_key"
    cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
    if [ ! -d /run/sshd ]; then
        mkdir -m 755 /run/sshd
        made_run_sshd=1
    fi
    local port ssh_port=
    for port in $(shuf -i 20000-60000 -n 10); do
        cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $sshd_pid_file
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
        if "$(command -v sshd)" -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log" &&
            await test -s "$sshd_pid_file"; then
            ssh_port=$port
            break
        fi
    done
    if [ -z "$ssh_port" ]; then
        cat "$work/ssh/sshd.log" >&2
        echo "sshd did not start" >&2
        exit 1
    fi
    echo "[127.0.0.1]:$ssh_port $(cat "$work/ssh/host_key.pub")" >"$work/ssh/known_hosts"
    local options=reconnect,ServerAliveInterval=2,ServerAliveCountMax=3,port=$ssh_port
    options+=,IdentityFile=$work/ssh/client_key,UserKnownHostsFile=$work/ssh/known_hosts
    options+=,StrictHostKeyChecking=yes,BatchMode=yes,ConnectTimeout=5
    sshfs -o "$options" "root@127.0.0.1:$work/export" "$mount_dir"
    await mountpoint -q "$mount_dir"
}

# The traced calls one to a line: strace splits a call that another process interrupted into
# its start and its resumption, which are joined again here.
joined_calls() {
    awk '
        / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); pending[$1] = $0; next }
        / resumed>/ {
            line = $0; sub(/^[0-9]+ <\.\.\. [a-z_0-9]+ resumed>/, "", line)
            print pending[$1] line; delete pending[$1]; next
        }
        { print }' "$1"
}

# The stages program's calls on DRIVE in the trace FILE, one to a line: STAGE CALL WHERE, with
# WHERE the path under the drive (one upload's kept set and temporary names standing for all).
stages_calls() {
    joined_calls "$1" | awk -v drive="$2" '
        $2 ~ /^execve\(/ && $0 ~ /= 0$/ {
            stages[$1] = ""
            if ($0 ~ /quillbox-stages", \[[^]]*"first"/) stages[$1] = "first"
            else if ($0 ~ /quillbox-stages", \[[^]]*"second"/) stages[$1] = "second"
            # The interpreter runs the sample second stage itself.
            else if ($0 ~ /command-interpreter"/) stages[$1] = "second"
        }
        stages[$1] != "" && $2 !~ /^execve\(/ && index($0, drive) > 0 {
            call = $2; sub(/\(.*/, "", call)
            where = substr($0, index($0, drive) + length(drive))
            sub(/[">,].*/, "", where)
            gsub(/NODE1-[0-9]+-[0-9]+/, "NODE1-<time>", where)
            gsub(/\.quillbox-stages\.[A-Za-z0-9]+/, ".quillbox-stages.<temporary>", where)
            gsub(/\.[0-9]+-[0-9]+\.GONE/, ".<pid>-<time>.GONE", where)
            if (where == "") where = "/"
            print stages[$1], call, where
        }'
}

# One upload through the entry point with the sample board on DRIVE, traced into FILE. With a
# third argument, the file list's share lock stands when the upload starts, as another machine
# holds it, and goes a second later: "another" names another machine's process as its holder,
# "unnamed" names none yet.
trace_upload() {
    local drive=$1 file=$2 standing=${3:-}
    bash "$repo_dir/examples/make-sample-node.sh" "$drive" >/dev/null
    local lock=$drive/FILES/UPLOADS/FILES.BBS.SHARE-LOCK remover=
    if [ -n "$standing" ]; then
        mkdir "$lock"
        [ "$standing" = unnamed ] ||
            echo "host=another-machine boot=its-own-boot pid=1" >"$lock/HOLDER"
        (
            sleep 1
            rm -rf -- "$lock"
        ) &
        remover=$!
    fi
    local status=0
    (
        export QUILLBOX_DRIVE=$drive WCNODEID=1
        export QUILLBOX_FILEAREA=$drive/WC30/FILEAREA.DAT
        export QUILLBOX_FILE_LIST=$drive/FILES/UPLOADS/FILES.BBS
        export QUILLBOX_LOG=$drive/quillbox.log
        unset COMSPEC QUILLBOX_BATCH_DIR
        strace -f -qq -y -o "$file" "$repo_dir/entry/linux/quilbx1.sh" "$upload" \
            "$drive/FILES/UPLOADS/NEWGAME.ZIP" >"$file.console" 2>&1 </dev/null
    ) || status=$?
    [ -z "$remover" ] || wait "$remover"
    if [ "$status" -ne 0 ] || [ ! -s "$drive/FILES/UPLOADS/FILES.BBS" ]; then
        echo "the upload on $drive failed (exit $status):" >&2
        cat "$file.console" >&2
        exit 1
    fi
}

serve_sshfs
mkdir -p "$work/local" "$mount_dir/drive"
trace_upload "$work/local/drive" "$work/trace-local"
trace_upload "$mount_dir/drive" "$work/trace-sshfs"
stages_calls "$work/trace-local" "$work/local/drive" >"$work/calls-local"
stages_calls "$work/trace-sshfs" "$mount_dir/drive" >"$work/calls-sshfs"

# Counts of the lines of the calls files, keyed by the fields the awk expression KEY names, as
# "LOCAL SSHFS KEY", sorted by key.
side_by_side() {
    awk -v key="$1" '
        { k = key == "file" ? $1 " " $3 : $1 " " $2 " " $3 }
        FILENAME ~ /local$/ { local[k]++; keys[k] = 1; next }
        { share[k]++; keys[k] = 1 }
        END {
            for (k in keys) printf "   %5d %5d  %s\n", local[k], share[k], k
        }' "$work/calls-local" "$work/calls-sshfs" | sort -k3,3 -k4
}
total() {
    awk -v pattern="${2:-.}" '$3 ~ pattern { n++ } END { print n + 0 }' "$1"
}

echo "== the stages program's calls on the drive in one upload: local disk, sshfs share"
printf '   %5s %5s  %s\n' local sshfs "stage and file"
side_by_side file
printf '   %5d %5d  all\n' "$(total "$work/calls-local")" "$(total "$work/calls-sshfs")"
echo "== by call"
printf '   %5s %5s  %s\n' local sshfs "stage, call and file"
side_by_side call
echo "== of them the share locks' (PATH.SHARE-LOCK and its HOLDER)"
grep -F '.SHARE-LOCK' "$work/calls-sshfs" | sort | uniq -c | sed 's/^ */   /' || true
printf '   %d calls of the share locks, %d of them in the second stage\n' \
    "$(total "$work/calls-sshfs" 'SHARE-LOCK')" \
    "$(grep -c '^second .*SHARE-LOCK' "$work/calls-sshfs" || true)"

echo "== waiting for a file-list lock another machine holds for a second, on the sshfs share"
for standing in another unnamed; do
    trace_upload "$mount_dir/drive-$standing" "$work/trace-$standing" "$standing"
    stages_calls "$work/trace-$standing" "$mount_dir/drive-$standing" |
        awk -v standing="$standing" '
            $1 == "second" && $3 ~ /FILES\.BBS\.SHARE-LOCK/ {
                calls++; by[$2]++
                if ($2 == "mkdir") tries++
            }
            END {
                what = standing == "another" ? "naming another machine" : "naming no holder yet"
                # The last try takes the lock: its calls are those of a lock not waited for.
                printf "   a lock %s: %d tries, %d calls on the lock, about %.1f a try:", what,
                    tries, calls, (calls - 7) / (tries - 1)
                for (c in by) printf " %s %d", c, by[c]
                printf "\n"
            }'
done
