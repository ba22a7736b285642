#!/usr/bin/env bash
# Makes sure the Debian packages that a make target needs are installed.
# Usage: ensure-deps.sh build|test|bench|fuzz|package|lint|windows|format
# As root the missing ones are installed with apt-get; otherwise they are named
# and the script fails, so that nothing half-builds.
set -euo pipefail

build=(cmake ninja-build g++ make libcrypt-dev pkg-config)
# The page tests of qinghe-print print in headless Chromium, with a CJK font,
# and read the PDF back with poppler's pdfinfo and pdftotext.
test=("${build[@]}" googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev valgrind
  openssh-server openssh-client sshfs fuse3 chromium fonts-noto-cjk poppler-utils
  samba smbnetfs iproute2 procps)
# The benchmarks alone: `make bench` builds no tests.
bench=("${build[@]}" libbenchmark-dev)
fuzz=("${build[@]}" clang libclang-rt-14-dev)
package=("${build[@]}" dpkg-dev file)
# The Windows x64 cross build: MinGW-w64 (posix threads), libxcrypt built from
# Debian's source package (apt-get source needs dpkg-dev; autoreconf needs the
# autotools and pkg-config's macros), googletest's sources for the test suites,
# wine to run them, nsis for the installer, and python3 with tmux for the
# end-to-end checks of the Windows programs.
windows=(cmake ninja-build make pkg-config gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 dpkg-dev xz-utils autoconf automake libtool perl googletest wine wine64 nsis
  python3 tmux)
lint=("${package[@]}" lintian man-db groff-base)
# `make format` and scripts/format-check.sh: Debian 12's clang-format, over the files git tracks.
format=(clang-format git)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  fuzz) wanted=("${fuzz[@]}") ;;
  package) wanted=("${package[@]}") ;;
  lint) wanted=("${lint[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  format) wanted=("${format[@]}") ;;
  *) echo "usage: $0 build|test|bench|fuzz|package|lint|windows|format" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
