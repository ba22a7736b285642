#!/usr/bin/env bash
# Runs a GoogleTest program under wine (through wine-run.sh beside this script):
#   wine-gtest.sh PROGRAM.exe [ARGS...]
# It is the emulator of the cross-built test suites, both for listing their
# tests at build time and for running each test under ctest.
#
# wine itself now and then crashes on its way out, after the Windows program has
# ended (the rule and the number of runs: wine-exit-crash.sh). That crash, only
# after complete output, runs the program again:
#   - a test run is complete when it printed its "[  PASSED  ]" summary and no
#     "[  FAILED  ]" line;
#   - a listing (--gtest_list_tests) is complete when it also wrote its JSON
#     listing in full and printed every test that listing names.
# A run that failed without printing a byte (wine did not start the program)
# runs it again too. The crashed or unstarted run never counts as a pass: the
# result is that of the run that did not crash, or the crash itself after the
# last run. Any other failure is passed on unchanged. Output is held until the
# run is over and then printed, standard output first.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/wine-exit-crash.sh"
runs=$WINE_EXIT_CRASH_RUNS
work=$(mktemp -d "${TMPDIR:-/tmp}/qinghe-wine-gtest.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)

listing=0
for arg in "$@"; do
  [[ "$arg" == --gtest_list_tests ]] && listing=1
done
extra=()
if ((listing)); then
  # Wine reaches the Unix file system through drive Z:.
  extra=("--gtest_output=json:Z:${work//\//\\}\\list.json")
fi

output_complete() {
  if ((listing)); then
    # The JSON listing's first count is the number of tests it lists; each
    # test is a line indented by two spaces in the printed listing.
    [[ -f "$work/list.json" && $(tail -n 1 "$work/list.json") == "}" ]] || return 1
    local listed printed
    listed=$(sed -n -E '2s/^  "tests": ([0-9]+),$/\1/p' "$work/list.json")
    printed=$(grep -c '^  [^ ]' "$work/out")
    [[ -n "$listed" && "$listed" == "$printed" ]]
  else
    grep -q '^\[  PASSED  \] ' "$work/out" && ! grep -q '^\[  FAILED  \] ' "$work/out"
  fi
}

for ((run = 1; ; run++)); do
  rm -f "$work/list.json"
  status=0
  bash "$here/wine-run.sh" "$@" "${extra[@]}" >"$work/out" 2>"$work/err" || status=$?
  if ((run < runs)) && wine_crashed_at_exit "$status" "$work/err" && output_complete; then
    echo "wine-gtest.sh: wine crashed after $1 had finished (run $run of $runs); running it again" >&2
    continue
  fi
  # A suite prints "Running main() from ..." before anything else it does, so
  # a run that failed without a byte on either stream never started: wine
  # could not start the program (seen under heavy load, with its own words
  # silenced by WINEDEBUG=-all). Such a run is tried again, and never passes.
  if ((run < runs)) && ((status != 0)) && [[ ! -s "$work/out" && ! -s "$work/err" ]]; then
    echo "wine-gtest.sh: wine did not start $1 (status $status, no output; run $run of $runs); running it again" >&2
    continue
  fi
  break
done

cat "$work/out"
cat "$work/err" >&2
exit "$status"
