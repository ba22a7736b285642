#!/usr/bin/env bash
# Makes sure the Debian packages that a make target needs are installed.
# Usage: ensure-deps.sh build|test|bench|storm|fuzz|package|lint|windows|format
# As root the missing ones are installed with apt-get; otherwise they are named
# and the script fails, so that nothing half-builds.
set -euo pipefail

build=(cmake ninja-build g++ make libcrypt-dev pkg-config libboost1.81-dev libssl-dev)
# The page tests of qinghe-print print in headless Chromium, with a CJK font,
# and read the PDF back with poppler's pdfinfo and pdftotext. The pause sweeps
# hold the programs with strace. The TLS tests of qinghe-web make their
# certificates with the openssl command.
test=("${build[@]}" googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev valgrind
  openssh-server openssh-client sshfs fuse3 chromium fonts-noto-cjk poppler-utils
  samba smbnetfs iproute2 procps strace openssl)
# The pages of qinghe-web are driven in Chromium by puppeteer-core (npm): Debian's
# nodejs and npm, unless a node and npm are on PATH already.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  test+=(nodejs npm)
fi
# The benchmarks alone: `make bench` builds no tests; the browser front end's
# figures load it with wrk and set nginx beside it (bench/web/web_bench.py).
bench=("${build[@]}" libbenchmark-dev wrk nginx python3)
# `make storm` (bench/storm/storm.py): the test build, its shares, and stress-ng to keep every core busy.
storm=("${test[@]}" python3 stress-ng)
fuzz=("${build[@]}" clang libclang-rt-14-dev)
package=("${build[@]}" dpkg-dev file)
# The Windows x64 cross build: MinGW-w64 (posix threads), libxcrypt built from
# Debian's source package (apt-get source needs dpkg-dev; autoreconf needs the
# autotools and pkg-config's macros), googletest's sources for the test suites,
# wine to run them, nsis for the installer, and python3 with tmux for the
# end-to-end checks of the Windows programs.
windows=(cmake ninja-build make pkg-config libboost1.81-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 dpkg-dev xz-utils autoconf automake libtool perl googletest wine wine64 nsis
  python3 tmux)
lint=("${package[@]}" lintian man-db groff-base)
# `make format` and scripts/format-check.sh: Debian 12's clang-format, over the files git tracks.
format=(clang-format git)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  storm) wanted=("${storm[@]}") ;;
  fuzz) wanted=("${fuzz[@]}") ;;
  package) wanted=("${package[@]}") ;;
  lint) wanted=("${lint[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  format) wanted=("${format[@]}") ;;
  *) echo "usage: $0 build|test|bench|storm|fuzz|package|lint|windows|format" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# The services an install enables: the links in /etc/systemd/system (a unit in
# a .wants or .requires folder, or an alias; not a mask, which points to
# /dev/null) and the start links of the init scripts, one a line.
enabled_services() {
  find /etc/systemd/system -mindepth 1 -maxdepth 2 -type l ! -lname /dev/null -printf '%P\n' 2>/dev/null || true
  (cd /etc && find rc[S0-6].d -mindepth 1 -maxdepth 1 -name 'S*' 2>/dev/null) || true
}
# The units that packages provide, by name.
unit_files() {
  find /lib/systemd/system /usr/lib/systemd/system -mindepth 1 -maxdepth 1 \
    \( -name '*.service' -o -name '*.socket' -o -name '*.timer' -o -name '*.path' \) -printf '%f\n' 2>/dev/null || true
}
systemd_runs() { [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null; }

policy=/usr/sbin/policy-rc.d
placed_policy=0
enabled_before=""
units_before=""

# Leaves every service as it was before the install: what the packages'
# scripts enabled is disabled again, and where systemd runs, a unit of the new
# packages that started anyway is stopped. The tests start their own sshd and smbd; the computer's
# own stay as they were, not started now and not at the next boot.
restore_services() {
  local link unit script
  [[ $placed_policy -eq 1 ]] && rm -f "$policy"
  while IFS= read -r link; do
    [[ -z "$link" ]] && continue
    case "$link" in
      rc?.d/S*)
        # In the run level of the link only: rcS.d's scripts are not
        # disabled by a plain disable.
        script=${link#rc?.d/S[0-9][0-9]}
        update-rc.d "$script" disable "${link:2:1}" >/dev/null 2>&1 || true
        ;;
      *)
        # A link in a .wants folder names its unit (an instance keeps its
        # name); an alias names the unit it points to.
        if [[ "$link" == */* ]]; then unit=${link##*/}; else unit=$(basename "$(readlink "/etc/systemd/system/$link")"); fi
        deb-systemd-helper disable "$unit" >/dev/null 2>&1 || true
        if command -v systemctl >/dev/null; then systemctl disable "$unit" >/dev/null 2>&1 || true; fi
        ;;
    esac
  done < <(comm -13 <(echo "$enabled_before" | sort -u) <(enabled_services | sort -u))
  # What the helpers left (a unit they do not know by that name) is removed by hand.
  while IFS= read -r link; do
    case "$link" in
      rc?.d/S*) ;;
      ?*) rm -f "/etc/systemd/system/$link" ;;
    esac
  done < <(comm -13 <(echo "$enabled_before" | sort -u) <(enabled_services | sort -u))
  if systemd_runs; then
    systemctl daemon-reload || true
    while IFS= read -r unit; do
      if [[ -n "$unit" ]] && systemctl --quiet is-active "$unit"; then systemctl stop "$unit" || true; fi
    done < <(comm -13 <(echo "$units_before" | sort -u) <(unit_files | sort -u))
  fi
}

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  enabled_before=$(enabled_services)
  units_before=$(unit_files)
  # The standard way to keep the packages' scripts from starting services
  # (invoke-rc.d and deb-systemd-invoke ask it): a policy that refuses every
  # action, placed only for this install and only where none is in place.
  trap restore_services EXIT
  trap 'exit 130' INT TERM HUP
  if [[ ! -e "$policy" ]]; then
    placed_policy=1
    printf '#!/bin/sh\n# For the length of one install by ensure-deps.sh: no service is started.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
