#!/usr/bin/env bash
# Runs ctest on a build folder and prints only what needs reading: every test
# that did not pass, with its whole output, and ctest's summary. Passing tests
# and the start lines are left out, and the dots that pad test names to one
# width are squeezed. ctest's whole output is kept in BUILD_DIR/ctest.log.
# Usage: run-ctest.sh BUILD_DIR [CTEST_ARGS...]   (exit status: ctest's)
set -uo pipefail

dir=${1:?usage: $0 BUILD_DIR [CTEST_ARGS...]}
shift
log=$dir/ctest.log

ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$log" | awk -v logfile="$log" '
  /^ *Start +[0-9]+: / { next }
  /^Internal ctest changing into directory: / { next }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    if ($0 ~ / Passed +[0-9.]+ sec$/) { passed++; next }
    sub(/ \.\.+ */, "  ")
  }
  { print; fflush() }
  END { if (passed) printf "(%d passed; every line in %s)\n", passed, logfile }'
status=${PIPESTATUS[0]}
exit "$status"
