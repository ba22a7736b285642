#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined sanitizers),
# checks that every room got coverage counters (check-fuzz-coverage.sh), and
# runs each target for FUZZ_SECONDS seconds (default 20) on a working copy of
# its seed corpus under build/. Prints per target the executions, executions
# per second and crashes from libFuzzer's final statistics. Fails on a crash, a
# leak, a sanitizer report, a time-out of a single input (over 10 s), or a
# target that did not run.
# Usage: scripts/fuzz.sh [target ...]   (default: every target fuzz/ builds)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
# 0 lets libFuzzer pick a seed; the smoke run in `make test` fixes one, so that
# a green run stays green on the same code.
seed=${FUZZ_SEED:-0}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
work=$build/runs
jobs=${JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQINGHE_BUILD_FUZZERS=ON -DQINGHE_SANITIZERS=address,undefined \
  -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" -- --quiet || exit 1
bash "$root/scripts/check-fuzz-coverage.sh" "$build" || exit 1

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for binary in "$build"/fuzz/*_fuzzer; do
    name=$(basename "$binary")
    targets+=("${name%_fuzzer}")
  done
fi

failed=0
printf '%-18s %12s %8s %8s  %s\n' target executions exec/s crashes result
for name in "${targets[@]}"; do
  binary=$build/fuzz/${name}_fuzzer
  # A target on the real file system shares the seeds of its in-memory twin.
  seeds=$root/fuzz/corpus/${name%_on_disk}
  corpus=$work/$name/corpus
  artifacts=$work/$name/artifacts
  log=$work/$name/fuzz.log
  mkdir -p "$corpus" "$artifacts"
  rm -f "$artifacts"/*
  # New inputs go to the working copy (the first folder); the committed seeds stay as they are.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  crashes=$(find "$artifacts" -type f | wc -l)
  result=ok
  if [[ $status -ne 0 ]]; then
    result="failed (exit $status)"
  elif [[ -z "$executions" || "$executions" -eq 0 ]]; then
    result="did not run"
  elif grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
    result="sanitizer report"
  elif [[ $crashes -ne 0 ]]; then
    result="left artifacts"
  fi
  printf '%-18s %12s %8s %8s  %s\n' "$name" "${executions:-0}" "${rate:-0}" "$crashes" "$result"
  if [[ $result != ok ]]; then
    failed=1
    echo "--- end of $log:"
    tail -n 40 "$log"
    for artifact in "$artifacts"/*; do [[ -e $artifact ]] && echo "reproduce: $binary $artifact"; done
  fi
done
exit $failed
