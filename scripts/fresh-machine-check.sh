#!/usr/bin/env bash
# Tries the README's two set-up commands on a minimal Debian 12, as a new
# teacher's or CI's machine would have it: a `debootstrap --variant=minbase
# bookworm` system (bash, apt, coreutils; no make, no compiler, no git).
#
# The minimal system is made once, from the Debian mirror that apt here is set
# up with, and kept in $QINGHE_FRESH_DIR/base (default /var/tmp/qinghe-fresh);
# every check works on a new copy of it, so nothing installed by an earlier
# check is there. The checkout copied into it is the working tree's files (what
# git tracks or would track; not build/, workspace/ or other ignored files), or
# with --head the committed HEAD. Then, inside the chroot as root:
#   1. the README's run command with a piped login: a paper is saved;
#   2. the run command again, with the build up to date: the banner is the
#      first thing printed;
#   3. the README's test command with no standard input, as CI runs it
#      (skipped with --run-only);
#   4. the checkout has no new or changed files outside build/ and workspace/;
#   5. the installs left every service as it was: no unit or init script is
#      enabled that the minimal system did not enable, no policy-rc.d is left,
#      and no sshd, smbd, nmbd or samba runs in the chroot.
# Manual check, as root, not part of `make test` (the test run alone takes
# several minutes). Logs are kept in $QINGHE_FRESH_DIR/logs/.
# Usage: [JOBS=N] scripts/fresh-machine-check.sh [--run-only] [--head]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
state=${QINGHE_FRESH_DIR:-/var/tmp/qinghe-fresh}
base=$state/base
root=$state/root
logs=$state/logs
checkout=/root/qinghe
run_test=1
source=worktree

for arg in "$@"; do
  case "$arg" in
    --run-only) run_test=0 ;;
    --head) source=head ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [--run-only] [--head]" >&2; exit 2 ;;
  esac
done

if [[ $(id -u) -ne 0 ]]; then
  echo "$0 needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi

# The README's set-up commands: the first two lines of the first sh block
# after "## Set-up", without their comments.
mapfile -t setup < <(awk '/^## Set-up/ {s=1} s && /^```sh/ {b=1; next} b && /^```/ {exit} b' "$repo/README.md" |
  sed 's/[[:space:]]*#.*$//' | grep -v '^[[:space:]]*$')
if [[ ${#setup[@]} -ne 2 ]]; then
  echo "README.md's Set-up section should show exactly two commands; found ${#setup[@]}" >&2
  exit 1
fi
run_command=${setup[0]}
test_command=${setup[1]}
# What the program prints, from the one place the tests keep it.
banner=$(bash "$repo/scripts/transcript-text.sh" BANNER)
saved=$(bash "$repo/scripts/transcript-text.sh" SAVED)

# The Debian mirror that apt is configured with here: the first source of the
# suite bookworm, in one-line (.list) or deb822 (.sources) form.
mirror=$(
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f "$f" ]] && awk '$1 == "deb" { for (i = 2; i < NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($(i + 1) == "bookworm") print $i; break } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f "$f" ]] && awk 'BEGIN { RS = ""; FS = "\n" }
        { uri = ""; suite = 0
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { split($i, u, /[ \t]+/); uri = u[2] }
            if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == "bookworm") suite = 1 }
          }
          if (suite && uri != "") print uri }' "$f"
    done
  } | head -n 1
)
mirror=${mirror:-http://deb.debian.org/debian}

mounted_under() { findmnt -rn -o TARGET | awk -v dir="$1" 'index($0, dir "/") == 1' ; }

unmount_all() {
  local mountpoint
  for mountpoint in "$root/sys" "$root/dev" "$root/proc"; do
    if mountpoint -q "$mountpoint" 2>/dev/null; then
      umount -R "$mountpoint" 2>/dev/null || umount -R -l "$mountpoint"
    fi
  done
}
trap unmount_all EXIT

now() { date +%s; }
elapsed() { echo "$(( $(now) - $1 ))s"; }

mkdir -p "$state" "$logs"
if [[ ! -x "$base/bin/bash" ]]; then
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  fi
  echo "Making a minimal Debian 12 in $base from $mirror (once)"
  started=$(now)
  rm -rf "$base.tmp"
  debootstrap --variant=minbase bookworm "$base.tmp" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { echo "debootstrap failed; see $logs/debootstrap.log" >&2; exit 1; }
  mv "$base.tmp" "$base"
  echo "  done in $(elapsed "$started")"
fi

# A new copy of the minimal system for this check.
if [[ -n "$(mounted_under "$root")" ]]; then
  unmount_all
  if [[ -n "$(mounted_under "$root")" ]]; then
    echo "something is still mounted under $root; not removing it" >&2
    exit 1
  fi
fi
rm -rf "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mkdir -p "$root$checkout"
if [[ $source == head ]]; then
  git -C "$repo" archive HEAD | tar -C "$root$checkout" -xf -
  echo "Checkout: HEAD $(git -C "$repo" rev-parse --short HEAD)"
else
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$root$checkout" -xf -
  echo "Checkout: working tree of $repo"
fi

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"

# Every file of the checkout outside build/ and workspace/, with its checksum.
snapshot() {
  (cd "$root$checkout" && find . \( -path ./build -o -path ./workspace \) -prune -o -type f -print0 |
    sort -z | xargs -0 -r md5sum)
}

# JOBS, when set, reaches the Makefile (its parallel builds and tests), so
# that a check on a shared machine can leave it room.
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${JOBS:+JOBS=$JOBS} \
    bash -c "cd $checkout && $1"
}

before=$(snapshot)
results=()
status=0

echo "1. $run_command (fresh machine)"
started=$(now)
if printf '张三1 947\n10\n' | in_chroot "$run_command" >"$logs/run-first.log" 2>&1 &&
   grep -qF "$saved" "$logs/run-first.log"; then
  results+=("PASS  $run_command, fresh machine: a paper was saved ($(elapsed "$started"))")
else
  results+=("FAIL  $run_command, fresh machine: no paper saved; see $logs/run-first.log ($(elapsed "$started"))")
  status=1
fi

echo "2. $run_command (up to date)"
started=$(now)
printf '张三1 947\n10\n' | in_chroot "$run_command" >"$logs/run-again.log" 2>&1 || true
first_line=$(head -n 1 "$logs/run-again.log")
if [[ "$first_line" == "$banner" ]] && grep -qF "$saved" "$logs/run-again.log"; then
  results+=("PASS  $run_command, up to date: the banner comes first ($(elapsed "$started"))")
else
  results+=("FAIL  $run_command, up to date: first line '$first_line'; see $logs/run-again.log ($(elapsed "$started"))")
  status=1
fi

if [[ $run_test -eq 1 ]]; then
  echo "3. $test_command (no standard input; log: $logs/test.log)"
  started=$(now)
  if in_chroot "$test_command" </dev/null >"$logs/test.log" 2>&1; then
    results+=("PASS  $test_command ($(elapsed "$started"))")
  else
    results+=("FAIL  $test_command: see $logs/test.log ($(elapsed "$started"))")
    status=1
  fi
fi

after=$(snapshot)
if [[ "$before" == "$after" ]]; then
  results+=("PASS  the checkout has no new or changed files outside build/ and workspace/")
else
  results+=("FAIL  the checkout changed outside build/ and workspace/:")
  while IFS= read -r line; do results+=("        $line"); done < <(diff <(echo "$before") <(echo "$after") | grep '^[<>]')
  status=1
fi

# The services enabled in a system under $1: the links in /etc/systemd/system
# (units in .wants and .requires folders, aliases; not masks) and the start
# links of the init scripts.
enabled_services() {
  find "$1/etc/systemd/system" -mindepth 1 -maxdepth 2 -type l ! -lname /dev/null -printf '%P\n' 2>/dev/null || true
  (cd "$1/etc" && find rc[S0-6].d -mindepth 1 -maxdepth 1 -name 'S*' 2>/dev/null) || true
}
newly_enabled=$(comm -13 <(enabled_services "$base" | sort -u) <(enabled_services "$root" | sort -u))
if [[ -z "$newly_enabled" ]]; then
  results+=("PASS  no service is enabled that the minimal system did not enable")
else
  results+=("FAIL  services enabled by the installs:")
  while IFS= read -r line; do results+=("        $line"); done <<<"$newly_enabled"
  status=1
fi
if [[ -e "$root/usr/sbin/policy-rc.d" ]]; then
  results+=("FAIL  /usr/sbin/policy-rc.d was left in place")
  status=1
else
  results+=("PASS  no policy-rc.d was left in place")
fi
# The servers' processes whose root is the chroot: the tests' own servers end
# with their tests, and the system's were never started.
servers=()
for proc in /proc/[0-9]*; do
  [[ "$(readlink "$proc/root" 2>/dev/null)" == "$root" ]] || continue
  name=$(cat "$proc/comm" 2>/dev/null) || continue
  case "$name" in
    sshd | smbd | nmbd | samba | winbindd) servers+=("${proc#/proc/} $name") ;;
  esac
done
if [[ ${#servers[@]} -eq 0 ]]; then
  results+=("PASS  no ssh or Samba server runs in the chroot")
else
  results+=("FAIL  servers run in the chroot: ${servers[*]}")
  status=1
fi

printf '%s\n' "${results[@]}"
exit $status
