#!/usr/bin/env bash
# Runs a command with its output (standard output and error) in a log file
# instead of the terminal: logged.sh LOG COMMAND [ARGS...]
# On success one line names the log; on failure the last 40 lines of the log
# follow, and the exit status is the command's.
set -uo pipefail

log=${1:?usage: $0 LOG COMMAND [ARGS...]}
shift
mkdir -p "$(dirname "$log")"
"$@" >"$log" 2>&1
status=$?
if [[ $status -ne 0 ]]; then
  echo "FAILED (exit $status): $*" >&2
  echo "--- last 40 lines of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
echo "ok (output in $log)"
