#!/usr/bin/env bash
# Line coverage from the unit suites alone (not the end-to-end and fault suites,
# which run the real programs): builds build/coverage with gcov counters, runs
# the suites of every room and prints gcovr's table for the files given
# (default: the lock and the paper store).
# Usage: scripts/unit-coverage.sh [SOURCE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/coverage
files=("$@")
[[ ${#files[@]} -gt 0 ]] || files=(src/locking/lock.cpp src/papers/paper_store.cpp)
cmake --log-level=WARNING -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DQINGHE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" -- --quiet
find "$dir" -name '*.gcda' -delete
for room in platform locking failure_words accounts terminal generators levels text formats values papers dialogue print; do
  [[ -d $dir/tests/$room ]] || continue
  ctest --test-dir "$dir/tests/$room" -j "${JOBS:-$(nproc)}" -Q --output-on-failure
done
filters=()
for file in "${files[@]}"; do filters+=(--filter "$file"); done
# gcovr 5.2 stops at a "branch taken -1" line of gcov without this.
gcovr --gcov-ignore-parse-errors -r . "$dir" "${filters[@]}"
