#!/usr/bin/env bash
# The board's drive on a network share: serves a directory on loopback through sshd (mounted with
# sshfs) and through smbd (mounted with smbnetfs), each mounted twice to stand for two machines,
# and runs with the drive on each share the black-box suite of QuillBox, the script suites of the
# stages, many nodes split across both mounts, and the share's own faults (faults.bash).
#
# Run as root: bash tests/shares/run.sh [sshfs] [smb], the shares named or both. QUILLBOX_BUILD
# names the build directory that holds quillbox, quillbox-stages and
# tests/quillbox/quillbox_blackbox_tests (default: build).
#
# Debian packages: openssh-server openssh-client sshfs (for sshfs), samba smbnetfs (for smb),
# fuse3, and for the script suites bats zip 7zip gcab.
#
# Nothing outside its own temporary directory is changed but /run/sshd (made for sshd's
# privilege separation when missing, and removed again) and the loopback ports it listens on.
# What a share cannot do at all is written below as the cases expected to fail there, each with
# its reason; every other case must pass, and an expected failure that passes is reported too.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$(cd "$here/../.." && pwd)
build=$(cd "${QUILLBOX_BUILD:-$tree/build}" && pwd)
started=$SECONDS

kinds=()
for kind in "$@"; do
    case $kind in
        sshfs | smb) [[ " ${kinds[*]} " == *" $kind "* ]] || kinds+=("$kind") ;;
        *)
            echo "usage: run.sh [sshfs] [smb]" >&2
            exit 2
            ;;
    esac
done
[ "${#kinds[@]}" -gt 0 ] || kinds=(sshfs smb)
# on KIND: whether the share KIND is tested.
on() { [[ " ${kinds[*]} " == *" $1 "* ]]; }

# sshfs: the client cannot read a symbolic link whose target is absolute.
# Every case that lays out links or FIFOs does so outside the drive, or as a relative link, so
# none is expected to fail.
known_sshfs=()
# shellcheck disable=SC2034 # read by judge, by name
either_sshfs=()
# SMB through smbnetfs: a client makes no symbolic link (ENOSYS), names that differ only in case
# are one file, and chmod is not carried to the server.
known_smb=(
    "blackbox: CleanUp.DeletesWhatItMayAndNothingElse|lays out a symbolic link in the node"
    "blackbox: EarlyEnd.ReportsAndNeverStartsTheInterpreter|lays out a symbolic link in the node"
    "blackbox: FullRun.DescriptionFileThatIsALinkOutOfTheDriveCountsAsAbsent|lays out a symbolic link in the node"
    "blackbox: FullRun.HandsTheDescriptionToTheSecondStage|lays out COMMAND.COM and command.com, one file on SMB"
    "first-stage: stops: a node work directory reached through a symbolic link|lays out a symbolic link on the drive"
    "first-stage: a node work directory spelled in any letter case is found, and so is the hand-off file|lays out WC30 and wc30, one directory on SMB"
    "first-stage: without a host path the upload is found from its DOS path, names matched ignoring case, and its FILE_ID.DIZ taken|renames FILES to Files, refused (EBUSY) on SMB"
)
# Cases whose outcome the share leaves open, each reported as it came out, with its reason.
# smbnetfs makes up the modes it shows (755 for a directory), but may show for a while the mode
# a directory was made with.
# shellcheck disable=SC2034 # read by judge, by name
either_smb=(
    "first-stage: a kept set is the board user's own and holds no more of DOOR.SYS than its first ten lines|checks the kept set's mode 700, which the server does not keep"
)

missing=()
tools=(fusermount3:fuse3 bats:bats zip:zip gcab:gcab)
on sshfs && tools+=(sshd:openssh-server ssh:openssh-client ssh-keygen:openssh-client sshfs:sshfs)
on smb && tools+=(smbd:samba smbpasswd:samba smbnetfs:smbnetfs)
for tool in "${tools[@]}"; do
    command -v "${tool%%:*}" >/dev/null || PATH=$PATH:/usr/sbin command -v "${tool%%:*}" \
        >/dev/null || missing+=("${tool#*:}")
done
command -v 7zz >/dev/null || command -v 7z >/dev/null || missing+=(7zip)
if [ "${#missing[@]}" -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "the share tests need the Debian packages: apt-get install ${missing[*]}" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
    echo "the share tests run as root with /dev/fuse" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
PATH=$PATH:/usr/sbin
export QUILLBOX=$build/quillbox QUILLBOX_STAGES=$build/quillbox-stages

work=$(mktemp -d /tmp/quillbox-shares.XXXXXX)
mounts=()
made_run_sshd=
sshd_pid_file=$work/ssh/sshd.pid
smbd_pid_file=$work/smb/smbd.pid

# The processes below PID, deepest first, by id.
# shellcheck disable=SC2317 # reached from the trap
descendants() {
    local child
    for child in $(pgrep -P "$1" || true); do
        descendants "$child"
        echo "$child"
    done
}

# shellcheck disable=SC2317 # reached from the trap
stop_server() {
    local pid_file=$1 pids
    [ -s "$pid_file" ] || return 0
    pids=("$(cat "$pid_file")")
    mapfile -t -O 1 pids < <(descendants "${pids[0]}")
    kill -CONT "${pids[@]}" 2>/dev/null || true
    kill -KILL "${pids[@]}" 2>/dev/null || true
    rm -f "$pid_file"
}

# shellcheck disable=SC2317 # reached from the trap
tear_down() {
    local mount
    for mount in "${mounts[@]}"; do
        fusermount3 -u -z "$mount" 2>/dev/null || true
    done
    stop_server "$sshd_pid_file"
    stop_server "$smbd_pid_file"
    [ -z "$made_run_sshd" ] || rmdir /run/sshd 2>/dev/null || true
    for mount in "${mounts[@]}"; do
        if mountpoint -q "$mount"; then
            echo "still mounted: $mount; $work is left" >&2
            return
        fi
    done
    rm -rf -- "$work"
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

# --- sshd and two sshfs mounts -----------------------------------------------------------------

start_sshd() {
    /usr/sbin/sshd -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log"
    await test -s "$sshd_pid_file"
}

# serve_sshfs: sshd on a free loopback port, and the export mounted twice.
serve_sshfs() {
    mkdir -p "$work/ssh" "$work/sshfs-export"
    ssh-keygen -q -t ed25519 -N '' -C quillbox-shares -f "$work/ssh/host_key"
    ssh-keygen -q -t ed25519 -N '' -C quillbox-shares -f "$work/ssh/client_key"
    cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
    if [ ! -d /run/sshd ]; then
        mkdir -m 755 /run/sshd
        made_run_sshd=1
    fi

    ssh_port=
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
        if start_sshd; then
            ssh_port=$port
            break
        fi
    done
    [ -n "$ssh_port" ] || {
        cat "$work/ssh/sshd.log" >&2
        echo "sshd did not start" >&2
        exit 1
    }
    echo "[127.0.0.1]:$ssh_port $(cat "$work/ssh/host_key.pub")" >"$work/ssh/known_hosts"

    # The options a board's machine mounts its drive with: reconnect after the server comes back,
    # and a dead server noticed within about 6 s.
    sshfs_options=reconnect,ServerAliveInterval=2,ServerAliveCountMax=3,port=$ssh_port
    sshfs_options+=,IdentityFile=$work/ssh/client_key,UserKnownHostsFile=$work/ssh/known_hosts
    sshfs_options+=,StrictHostKeyChecking=yes,BatchMode=yes,ConnectTimeout=5
    for machine in 1 2; do
        mkdir -p "$work/sshfs$machine"
        sshfs -o "$sshfs_options" "root@127.0.0.1:$work/sshfs-export" "$work/sshfs$machine"
        mounts+=("$work/sshfs$machine")
        await mountpoint -q "$work/sshfs$machine"
    done
    sshfs_dirs=("$work/sshfs1" "$work/sshfs2")
}

# --- smbd and two smbnetfs mounts --------------------------------------------------------------

start_smbd() {
    smbd --foreground --no-process-group -s "$work/smb/smb.conf" \
        </dev/null >>"$work/smb/smbd.out" 2>&1 &
    echo "$!" >"$smbd_pid_file"
    # Killed on purpose by the faults; no job report for it.
    disown "$!"
    await bash -c 'ss -Hltn "sport = :445" | grep -q .'
}

# serve_smb: smbd on loopback port 445, and the share mounted twice through smbnetfs.
serve_smb() {
    if ss -Hltn 'sport = :445' | grep -q .; then
        echo "port 445 is taken; smbnetfs reaches no other" >&2
        exit 1
    fi
    mkdir -p "$work/smb/private" "$work/smb/state" "$work/smb/cache" "$work/smb/lock" \
        "$work/smb/log" "$work/smb-export"
    cat >"$work/smb/smb.conf" <<EOF
[global]
server role = standalone server
interfaces = lo
bind interfaces only = yes
smb ports = 445
disable netbios = yes
private dir = $work/smb/private
state directory = $work/smb/state
cache directory = $work/smb/cache
lock directory = $work/smb/lock
pid directory = $work/smb
ncalrpc dir = $work/smb/ncalrpc
log file = $work/smb/log/%m.log
passdb backend = tdbsam
load printers = no
printcap name = /dev/null
disable spoolss = yes
[drive]
path = $work/smb-export
read only = no
follow symlinks = no
EOF
    smb_password=$(head -c 12 /dev/urandom | base64)
    printf '%s\n%s\n' "$smb_password" "$smb_password" |
        smbpasswd -c "$work/smb/smb.conf" -s -a root >/dev/null

    start_smbd

    smb_dirs=()
    for machine in 1 2; do
        home=$work/smbnetfs-home$machine
        mkdir -p "$home/.smb" "$work/smbnetfs$machine"
        # smbnetfs ignores the auth line of a configuration others may read.
        (
            umask 077
            cat >"$home/.smb/smbnetfs.conf" <<EOF
auth "127.0.0.1" "root" "$smb_password"
smb_query_browsers "false"
use_libsecret "false"
stat_workaround_enable_default_entries "false"
stat_workaround_depth 0
EOF
        )
        printf '[global]\nclient min protocol = SMB2\n' >"$home/.smb/smb.conf"
        HOME=$home smbnetfs "$work/smbnetfs$machine" \
            -o "config=$home/.smb/smbnetfs.conf,log_file=$work/smb/log/smbnetfs$machine.log"
        mounts+=("$work/smbnetfs$machine")
        smb_dirs+=("$work/smbnetfs$machine/127.0.0.1/drive")
        await test -d "$work/smbnetfs$machine/127.0.0.1/drive"
    done
}

if on sshfs; then
    serve_sshfs
    echo "sshd on 127.0.0.1:$ssh_port, mounted twice through sshfs"
fi
if on smb; then
    serve_smb
    echo "smbd on 127.0.0.1:445, mounted twice through smbnetfs"
fi
echo "mounted in $((SECONDS - started)) s"

# --- the suites on each share ------------------------------------------------------------------

# The script suites, with the drive, the file list and the log on the share; bats keeps its own
# files (which it appends to, as the tests' helpers do) in a local directory, since smbnetfs
# refuses opens for appending.
suites=$work/suites
mkdir -p "$suites/tests"
cp -r "$tree/tests/scripts" "$suites/tests/scripts"
ln -s "$tree/entry" "$suites/entry"
ln -s "$tree/examples" "$suites/examples"
ln -s "$tree/docs" "$suites/docs"
cat >>"$suites/tests/scripts/helpers.bash" <<'EOF'

# Laid by tests/shares/run.sh: the board's drive on the share in QUILLBOX_SHARE_DIR.
eval "local_$(declare -f setup_board)"
setup_board() {
    local_setup_board
    local on_share
    on_share=$(mktemp -d "$QUILLBOX_SHARE_DIR/test.XXXXXX")
    rm -rf "$drive"
    drive=$on_share/drive
    uploads=$drive/FILES/UPLOADS
    mkdir -p "$uploads"
    export QUILLBOX_DRIVE=$drive
    export QUILLBOX_FILE_LIST=$on_share/FILES.BBS
    export QUILLBOX_LOG=$on_share/quillbox.log
}
EOF

# run_suites KIND DIRECTORY: every suite with the drive in DIRECTORY; the cases that failed go
# to $work/KIND.failed as "suite: case" lines.
run_suites() {
    local kind=$1 share=$2 file suite
    local failed=$work/$kind.failed
    : >"$failed"
    mkdir -p "$share/blackbox" "$share/scripts" "$work/$kind-bats"
    # The black-box suite makes its drives under TMPDIR: here on the share.
    TMPDIR=$share/blackbox "$build/tests/quillbox/quillbox_blackbox_tests" --gtest_brief=1 \
        >"$work/$kind-blackbox.out" 2>&1 || true
    sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_.]*\) (.*/blackbox: \1/p' \
        "$work/$kind-blackbox.out" >>"$failed"
    grep -q '^\[  PASSED  \]' "$work/$kind-blackbox.out" || echo "blackbox: (did not finish)" >>"$failed"
    # The suites of the board on its drive; the installed tree and the set-up's installs do not
    # change with the drive.
    for suite in first-stage second-stage make-filearea; do
        file=$suites/tests/scripts/$suite.bats
        QUILLBOX_SHARE_DIR=$share TMPDIR=$work/$kind-bats bats --tap "$file" \
            >"$work/$kind-$suite.tap" 2>&1 || true
        sed -n "s/^not ok [0-9]* \(.*\)/$suite: \1/p" "$work/$kind-$suite.tap" >>"$failed"
        grep -q '^1\.\.' "$work/$kind-$suite.tap" || echo "$suite: (did not finish)" >>"$failed"
    done
}

# judge KIND EITHER KNOWN...: compares the failed cases with the known ones, EITHER being the
# name of an array of the cases that may go either way; prints the verdict.
verdict=0
judge() {
    local kind=$1 entry name line
    local -n either_way=$2
    shift 2
    local -A known=() open=()
    for entry in "$@"; do
        known[${entry%%|*}]=${entry#*|}
    done
    for entry in ${either_way[@]+"${either_way[@]}"}; do
        open[${entry%%|*}]=${entry#*|}
    done
    local blackbox_total
    blackbox_total=$(sed -n 's/^\[==========\] \([0-9]*\) tests.*ran.*/\1/p' "$work/$kind-blackbox.out")
    echo "== $kind: black-box suite ${blackbox_total:-?} tests, script suites" \
        "$(cat "$work/$kind"-*.tap | grep -c '^ok ') passed, failures:"
    while IFS= read -r line; do
        if [ -n "${known[$line]+set}" ]; then
            echo "  expected (${known[$line]}): $line"
            unset 'known[$line]'
        elif [ -n "${open[$line]+set}" ]; then
            echo "  failed, as it may here (${open[$line]}): $line"
            unset 'open[$line]'
        else
            echo "  FAILED: $line"
            verdict=1
        fi
    done <"$work/$kind.failed"
    for name in "${!known[@]}"; do
        echo "  PASSED though the share cannot do it (${known[$name]}): $name"
        verdict=1
    done
    for name in "${!open[@]}"; do
        echo "  passed, as it may here (${open[$name]}): $name"
    done
}

# shellcheck source-path=SCRIPTDIR source=faults.bash
. "$here/faults.bash"

# dirs_of KIND: the share's two mounts, one a line.
dirs_of() {
    if [ "$1" = sshfs ]; then
        printf '%s\n' "${sshfs_dirs[@]}"
    else
        printf '%s\n' "${smb_dirs[@]}"
    fi
}

pids=()
for kind in "${kinds[@]}"; do
    mapfile -t dirs < <(dirs_of "$kind")
    run_suites "$kind" "${dirs[0]}" &
    pids+=("$!")
done
wait "${pids[@]}"
for kind in "${kinds[@]}"; do
    if [ "$kind" = sshfs ]; then
        judge sshfs either_sshfs ${known_sshfs[@]+"${known_sshfs[@]}"}
    else
        judge smb either_smb "${known_smb[@]}"
    fi
done
for kind in "${kinds[@]}"; do
    while IFS= read -r line; do
        case $line in
            blackbox:*) grep -B8 "^\[  FAILED  \] ${line#blackbox: } (" "$work/$kind-blackbox.out" ;;
            # The case's own lines: from its "not ok" up to the next case.
            *) awk -v want="${line#*: }" '/^(not )?ok / { name = $0; sub(/^(not )?ok [0-9]+ /, "", name)
                on = /^not ok / && name == want } on' "$work/$kind-${line%%:*}.tap" ;;
        esac
    done <"$work/$kind.failed" >"$work/$kind-failures.txt"
    if [ -s "$work/$kind-failures.txt" ]; then
        echo "-- $kind: what the failed cases said"
        cat "$work/$kind-failures.txt"
    fi
done

for kind in "${kinds[@]}"; do
    mapfile -t dirs < <(dirs_of "$kind")
    many_nodes "$kind" "${dirs[@]}" || verdict=1
    share_faults "$kind" || verdict=1
done

echo "share tests: $((SECONDS - started)) s"
exit "$verdict"
