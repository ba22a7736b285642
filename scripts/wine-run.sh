#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh PROGRAM.exe [ARGS...]
# (wine-run.sh --init-prefix only makes sure the prefix exists.)
# Arguments, standard input, output and error and the exit status pass through
# unchanged; this script adds nothing of its own to them.
# CMake's toolchain file makes it the emulator for ctest.
#
# The wine prefix lives in build/windows/wineprefix (QINGHE_WINEPREFIX overrides
# it) and is created on first use, under a lock, so that parallel tests wait for
# one creation. A UTF-8 locale is needed for wine to map Windows names such as
# 张三1 to Unix file names at all.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${QINGHE_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No prompts to download wine's .NET and HTML engines while the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=C.UTF-8
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

ready="$WINEPREFIX/.qinghe-prefix-ready"
if [[ ! -e "$ready" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -e "$ready" ]]; then
    # A prefix left half-made by an interrupted creation is completed in place.
    # Only the explicit form says so: a test's standard error stays its own.
    [[ "${1:-}" == --init-prefix ]] && echo "Creating the wine prefix $WINEPREFIX (about 10 s)" >&2
    # wineboot, too, runs again after wine's crash on its way out.
    source "$root/scripts/wine-exit-crash.sh"
    err=$(mktemp "${TMPDIR:-/tmp}/qinghe-wineboot.XXXXXX")
    for ((run = 1; ; run++)); do
      status=0
      wineboot -i </dev/null >/dev/null 2>"$err" || status=$?
      ((run < WINE_EXIT_CRASH_RUNS)) && wine_crashed_at_exit "$status" "$err" && continue
      break
    done
    if ((status != 0)); then
      cat "$err" >&2
      rm -f "$err"
      exit "$status"
    fi
    rm -f "$err"
    # The registry reaches the disk when the server ends; the prefix counts as
    # made only then.
    wineserver -w
    # Wine links Documents, Desktop and the like to the Unix home folder; here
    # they become ordinary folders inside the prefix, so that programs and
    # installers under test never write into the home folder.
    for link in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
      if [[ -L "$link" ]]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    touch "$ready"
  fi
  exec 9>&-
fi

[[ "${1:-}" == --init-prefix ]] && exit 0
exec wine "$@"
