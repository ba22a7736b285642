#!/usr/bin/env bash
# Keeps one wine server alive around a test run: wine-session.sh start|stop
# Without it every wine program starts a server and its helper processes, which
# keep standard error open for about three seconds after the program ends, so
# each test would wait that long. start makes the prefix if needed, starts a
# persistent server (ending any server already running in the prefix) and runs
# one program to warm it up; stop ends the server and everything running in the
# prefix.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${QINGHE_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=-all
export LANG=C.UTF-8
export LC_ALL=C.UTF-8

case "${1:-}" in
  start)
    bash "$root/scripts/wine-run.sh" --init-prefix
    # A server still running in the prefix (lingering after its last program,
    # or kept by an earlier start) would refuse -p: end it first.
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program in a fresh server starts wine's helper services. It
    # runs again only after wine's crash on its way out (wine-exit-crash.sh).
    source "$root/scripts/wine-exit-crash.sh"
    err=$(mktemp "${TMPDIR:-/tmp}/qinghe-wine-session.XXXXXX")
    trap 'rm -f "$err"' EXIT
    for ((run = 1; ; run++)); do
      status=0
      bash "$root/scripts/wine-run.sh" cmd.exe /c exit 0 </dev/null >/dev/null 2>"$err" || status=$?
      if ((run < WINE_EXIT_CRASH_RUNS)) && wine_crashed_at_exit "$status" "$err"; then
        continue
      fi
      if ((status != 0)); then
        cat "$err" >&2
        exit "$status"
      fi
      break
    done
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
