#!/usr/bin/env bash
# The one rule for wine's crash on its way out. wine itself now and then
# crashes after the Windows program has ended, with exit status 127 and, as the
# last line on standard error, the dynamic loader's
#   Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `...' failed!
# The program's own exit status is lost then, so the run says nothing; a run is
# repeated for that crash alone, and a program gets at most WINE_EXIT_CRASH_RUNS
# runs in all.
#   wine-exit-crash.sh STATUS <STDERR   exits 0 when a run that ended with
#                                       STATUS and wrote STDERR is that crash
#   wine-exit-crash.sh --runs           prints WINE_EXIT_CRASH_RUNS
# wine-gtest.sh sources it for wine_crashed_at_exit; the Windows end-to-end
# scripts (tests/windows/winlib.py) run it.

WINE_EXIT_CRASH_RUNS=3

# wine_crashed_at_exit STATUS FILE: whether a run with exit STATUS whose
# standard error is in FILE is that crash.
wine_crashed_at_exit() {
  [[ "$1" == 127 ]] &&
    tail -n 1 "$2" | grep -qE '^Inconsistency detected by ld\.so: dl-fini\.c: [0-9]+: _dl_fini: Assertion .* failed!?$'
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -uo pipefail
  case "${1:-}" in
    --runs) echo "$WINE_EXIT_CRASH_RUNS" ;;
    [0-9]*) wine_crashed_at_exit "$1" /dev/stdin ;;
    *) echo "usage: $0 STATUS <STDERR | --runs" >&2; exit 2 ;;
  esac
fi
