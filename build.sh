#!/usr/bin/env bash
# Entry point for a machine that may have nothing installed yet:
#   ./build.sh run     builds the program if needed and starts it inside ./workspace/
#   ./build.sh test    builds and runs every test
# Any other arguments go to make as they are (./build.sh package, ./build.sh bench).
# Only make is needed before the Makefile takes over; as root it is installed
# with apt-get, otherwise the command to install it is printed. The Makefile's
# targets install the rest of what they need (scripts/ensure-deps.sh).
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v make >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "make is missing. Install it with: sudo apt-get install make" >&2
    exit 1
  fi
  echo "Installing make"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends make
fi

exec make --no-print-directory "$@"
