#!/usr/bin/env bash
# Start-up on a network folder, where every open, read and close of a paper
# costs a round trip: the working folder is served by an sshd of its own on
# 127.0.0.1 and mounted with sshfs, holds the default accounts and USERS x
# PAPERS papers of 30 questions, and the program's start-up there is timed
# against the bare I/O floor of one thread and of 8 threads reading the same
# files through the mount. With a second program (an older build, say) both
# are timed in turn on the same mount.
#
# Usage: sshfs_startup.sh QINGHE IO_FLOOR [OTHER_QINGHE]
# Settings: USERS (9), PAPERS (300 per user), ROUNDS (5).
# Needs root, /dev/fuse, sshd, ssh, ssh-keygen and sshfs; says so and skips
# without them.
set -euo pipefail

program=$(realpath "$1")
floor=$(realpath "$2")
other=${3:+$(realpath "$3")}
users=${USERS:-9}
papers=${PAPERS:-300}
rounds=${ROUNDS:-5}

skip() {
  echo "sshfs start-up benchmark skipped: $1"
  exit 0
}
[[ $(id -u) -eq 0 ]] || skip "mounting with sshfs needs root"
[[ -r /dev/fuse && -w /dev/fuse ]] || skip "no /dev/fuse"
for tool in sshfs fusermount3 ssh ssh-keygen; do
  command -v "$tool" >/dev/null || skip "$tool missing (scripts/ensure-deps.sh test installs it)"
done
sshd=/usr/sbin/sshd
[[ -x $sshd ]] || skip "$sshd missing (scripts/ensure-deps.sh test installs it)"

work=$(mktemp -d /tmp/qinghe-sshfs-bench-XXXXXX)
sshd_pid=
mounted=
cleanup() {
  if [[ -n $mounted ]]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do fusermount3 -u "$work/mnt" 2>/dev/null && break; sleep 0.2; done
    mountpoint -q "$work/mnt" && fusermount3 -u -z "$work/mnt"
  fi
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/shared" "$work/mnt" /run/sshd
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"

# sshd binds the port itself: a port that is taken makes it end, and another
# one is tried, so no other run can slip in between a probe and the bind.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 40000))
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
  : >"$work/sshd.log"
  "$sshd" -D -e -f "$work/sshd_config" 2>>"$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 200); do
    grep -q "Server listening" "$work/sshd.log" && break
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.02
  done
  grep -q "Server listening" "$work/sshd.log" && break
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
done
[[ -n $sshd_pid ]] || { echo "sshd did not start:" >&2; cat "$work/sshd.log" >&2; exit 1; }

sshfs -F /dev/null -o "IdentityFile=$work/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,ConnectTimeout=10,LogLevel=ERROR,port=$port" \
  "root@127.0.0.1:$work/shared" "$work/mnt"
mounted=1

# The program writes the default account table and makes the user folders;
# the papers are written on the server's side.
(cd "$work/shared" && "$program" </dev/null >/dev/null)
folders=()
for dir in "$work/shared"/*/; do folders+=("$(basename "$dir")"); done
folders=("${folders[@]:0:$users}")
serial=0
for folder in "${folders[@]}"; do
  for ((p = 0; p < papers; ++p)); do
    content=""
    for ((q = 1; q <= 30; ++q)); do
      ((++serial))
      [[ $q -gt 1 ]] && content+=$'\n\n'
      content+="$q. $((serial % 97 + 1)) * ($((serial / 97 % 89 + 1)) + $((serial / 8633 + 1))) - $((serial % 13 + 1))"
    done
    printf '%s' "$content" >"$work/shared/$folder/$(printf '2024-03-07-%06d.txt' "$p")"
  done
done

# Runs the command line in the mount with standard input from /dev/null and
# prints its wall time in milliseconds.
timed() {
  local start end
  start=$EPOCHREALTIME
  (cd "$work/mnt" && "$@" </dev/null >/dev/null)
  end=$EPOCHREALTIME
  echo "$(((${end/./} - ${start/./}) / 1000))"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

names=(program serial parallel)
commands=("$program" "$floor ${folders[*]}" "$floor -j 8 ${folders[*]}")
if [[ -n $other ]]; then
  names+=(other)
  commands+=("$other")
fi
declare -A times
for name in "${names[@]}"; do times[$name]=""; done
# One warm-up of each, then rounds that rotate which one goes first.
for ((i = 0; i < ${#names[@]}; ++i)); do
  # shellcheck disable=SC2086
  timed ${commands[$i]} >/dev/null
done
for ((round = 0; round < rounds; ++round)); do
  for ((turn = 0; turn < ${#names[@]}; ++turn)); do
    i=$(((round + turn) % ${#names[@]}))
    # shellcheck disable=SC2086
    times[${names[$i]}]+=" $(timed ${commands[$i]})"
  done
done

# shellcheck disable=SC2086
program_ms=$(median ${times[program]})
# shellcheck disable=SC2086
serial_ms=$(median ${times[serial]})
# shellcheck disable=SC2086
parallel_ms=$(median ${times[parallel]})
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "sshfs folder over 127.0.0.1: ${#folders[@]} users x $papers papers x 30 questions ($rounds rounds)"
echo "  start-up median:                $program_ms ms"
echo "  serial I/O floor median:        $serial_ms ms"
echo "  parallel I/O floor (8) median:  $parallel_ms ms"
echo "  start-up / serial floor:        $(ratio "$program_ms" "$serial_ms") x"
echo "  start-up / parallel floor:      $(ratio "$program_ms" "$parallel_ms") x"
if [[ -n $other ]]; then
  # shellcheck disable=SC2086
  other_ms=$(median ${times[other]})
  echo "  $other start-up median: $other_ms ms ($(ratio "$other_ms" "$program_ms") x the start-up above)"
fi
