#!/usr/bin/env bash
# A school's file share on this machine, for tests: an smbd of its own serving
# one folder, reachable only inside a network namespace that has nothing but
# the loopback interface, and that folder mounted twice with smbnetfs (a FUSE
# client), as two PCs would see it.
#
#   smb_share.sh start DIR [PID]   everything below, in the fresh folder DIR;
#                                  with PID, all of it is also stopped once
#                                  process PID (the test) has ended
#   smb_share.sh stop DIR          unmounts both mounts, ends every process it started
#   smb_share.sh stop-server DIR   ends smbd only (the mounts stay)
#   smb_share.sh start-server DIR  starts smbd again on the same folders
#
# DIR/share is the served folder; DIR/mnt1/127.0.0.1:4455/share and
# DIR/mnt2/127.0.0.1:4455/share are the two views of it. Every process is
# recorded in DIR/pids/ and stopped by that id; start stops what it made when
# a later step fails. Exits 77 with the reason on standard error when this
# machine can't do it (not root, no /dev/fuse, no network namespaces, a tool
# missing: scripts/ensure-deps.sh test installs them).
set -euo pipefail

PORT=4455
SMB_USER=root
# No wait below is longer than this many tenths of a second.
PATIENCE=300

usage() {
  echo "usage: $0 start DIR [PID] | stop DIR | stop-server DIR | start-server DIR" >&2
  exit 2
}
skip() {
  echo "smb share: $*" >&2
  exit 77
}
fail() {
  echo "smb share: $*" >&2
  exit 1
}

[[ $# -eq 2 || ($# -eq 3 && "$1" == start) ]] || usage
action=$1
dir=$(realpath -m "$2")
owner=${3:-}
pids=$dir/pids

# Whether process $1 runs; one that ended but was not yet reaped (its parent,
# once this script is gone, is init) counts as ended.
alive() {
  local state
  [[ -n "$1" ]] && state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [[ -n "$state" && "$state" != Z ]]
}
ended() { ! alive "$1"; }
group_ended() { ! pgrep -g "$1" -r R,S,D,T,t,I >/dev/null; }
pid_of() { cat "$pids/$1" 2>/dev/null || true; }

# Waits until the command succeeds, at most PATIENCE tenths of a second.
wait_until() {
  local tries=0
  until "$@"; do
    ((++tries > PATIENCE)) && return 1
    sleep 0.1
  done
}

# Ends the process recorded as $1: SIGTERM, then SIGKILL when it is still
# there after a few seconds; forgets it.
end_process() {
  local name=$1 pid
  pid=$(pid_of "$name")
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    local tries=0
    while alive "$pid" && ((++tries <= 50)); do sleep 0.05; done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pids/$name"
}

in_namespace() { nsenter -t "$(pid_of netns)" -n -- "$@"; }

port_open() { in_namespace bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null; }

start_server() {
  # -D: smbd leaves this shell and leads a session and process group of its
  # own, so that its signals to its group reach only its own children. It
  # keeps an inherited pipe open, so nothing of the caller's is passed on.
  in_namespace smbd -D -s "$dir/server/smb.conf" </dev/null >>"$dir/server/log/smbd.out" 2>&1 ||
    fail "smbd did not start: $(tail -5 "$dir/server/log/smbd.out")"
  wait_until test -s "$dir/server/pid/smbd.pid" || fail "smbd wrote no pid file"
  cp "$dir/server/pid/smbd.pid" "$pids/smbd"
  wait_until port_open || fail "smbd does not accept on port $PORT: $(tail -5 "$dir/server/log/smbd.log" 2>/dev/null)"
}

stop_server() {
  local pid
  pid=$(pid_of smbd)
  end_process smbd
  # The children serving the mounts' connections are in smbd's process group
  # and end with it; any that linger are ended by that group's id.
  if [[ -n "$pid" ]]; then
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait_until group_ended "$pid" || true
  fi
}

is_mounted() { findmnt -n -M "$1" >/dev/null 2>&1; }

unmount() {
  local mount=$1 tries=0
  if is_mounted "$mount"; then
    # A mount still busy a moment after its last user ended is let go lazily.
    until fusermount3 -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null; do
      if ((++tries > 20)); then
        umount -l "$mount" 2>/dev/null || true
        break
      fi
      sleep 0.1
    done
  fi
}

stop_all() {
  local which pid
  # The watcher stops everything by itself running this; it isn't ended then.
  [[ "${QINGHE_SMB_WATCHER:-}" == 1 ]] || end_process watcher
  for which in 1 2; do
    unmount "$dir/mnt$which"
    pid=$(pid_of "smbnetfs$which")
    # smbnetfs ends by itself once unmounted; its helpers are its children.
    wait_until ended "$pid" || true
    [[ -n "$pid" ]] && pkill -KILL -P "$pid" 2>/dev/null || true
    end_process "smbnetfs$which"
  done
  stop_server
  end_process netns
}

start_all() {
  [[ $(id -u) -eq 0 ]] || skip "needs root (network namespace, FUSE mounts)"
  [[ -r /dev/fuse && -w /dev/fuse ]] || skip "no /dev/fuse"
  local tool
  for tool in smbd smbpasswd smbnetfs fusermount3 nsenter unshare ip findmnt; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null ||
      skip "$tool is missing (scripts/ensure-deps.sh test installs it)"
  done
  export PATH=$PATH:/usr/sbin:/sbin
  unshare -n true 2>/dev/null || skip "no network namespaces here"

  mkdir -p "$dir"
  [[ -z "$(ls -A "$dir")" ]] || fail "$dir is not empty"
  mkdir -p "$pids" "$dir/share" "$dir/server"/{state,cache,lock,private,pid,ncalrpc,log}
  # Whatever fails from here on, nothing that was started stays.
  trap 'status=$?; ((status == 0)) || stop_all; exit $status' EXIT

  # A namespace held by a process of its own: it goes with the last process in
  # it, so nothing is left under /run/netns. The holder ends by itself after
  # an hour, should nobody stop it.
  unshare -n -- bash -c 'ip link set lo up && exec sleep 3600' </dev/null >/dev/null 2>&1 &
  echo $! >"$pids/netns"
  wait_until bash -c "nsenter -t $! -n ip -o link show lo 2>/dev/null | grep -q LOWER_UP" ||
    fail "the network namespace did not come up"

  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  cat >"$dir/server/smb.conf" <<EOF
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = $PORT
  disable netbios = yes
  server role = standalone server
  map to guest = never
  state directory = $dir/server/state
  cache directory = $dir/server/cache
  lock directory = $dir/server/lock
  private dir = $dir/server/private
  pid directory = $dir/server/pid
  ncalrpc dir = $dir/server/ncalrpc
  passdb backend = tdbsam:$dir/server/private/passdb.tdb
  log file = $dir/server/log/smbd.log
  max log size = 0
  usershare path =
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $dir/share
  read only = no
  valid users = $SMB_USER
EOF
  printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$dir/server/smb.conf" -s -a "$SMB_USER" >/dev/null
  start_server

  local which home mount
  for which in 1 2; do
    home=$dir/home$which
    mount=$dir/mnt$which
    mkdir -p "$home/.smb" "$mount"
    (
      umask 077
      # Names pass as UTF-8 bytes whatever the locale of the test: without a
      # UTF-8 locale smbnetfs would take ASCII and fail on 张三1 with EIO.
      printf 'smb_query_browsers "false"\nuse_libsecret "false"\nlocal_charset "UTF-8"\nauth "%s" "%s"\nhost 127.0.0.1 visible=true\n' \
        "$SMB_USER" "$password" >"$home/.smb/smbnetfs.conf"
      printf '[global]\n  client min protocol = SMB2_10\n  name resolve order = host\n' >"$home/.smb/smb.conf"
    )
    HOME=$home nsenter -t "$(pid_of netns)" -n -- smbnetfs -f "$mount" </dev/null >>"$dir/smbnetfs$which.log" 2>&1 &
    echo $! >"$pids/smbnetfs$which"
    wait_until test -d "$mount/127.0.0.1:$PORT/share" ||
      fail "mount $which did not come up: $(tail -5 "$dir/smbnetfs$which.log")"
  done
  if [[ -n "$owner" ]]; then
    # A test that is killed (a time-out) can't stop what it started.
    QINGHE_SMB_WATCHER=1 setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; exec bash "$2" stop "$3"' \
      watcher "$owner" "$0" "$dir" </dev/null >>"$dir/watcher.log" 2>&1 &
    echo $! >"$pids/watcher"
  fi
  trap - EXIT
}

case "$action" in
  start) start_all ;;
  stop) stop_all ;;
  stop-server) stop_server ;;
  start-server)
    export PATH=$PATH:/usr/sbin:/sbin
    start_server
    ;;
  *) usage ;;
esac
