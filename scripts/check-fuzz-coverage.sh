#!/usr/bin/env bash
# Checks that a fuzz build gave every room coverage counters, so that no
# fuzzer mutates blind inside a room: each folder of src/ with sources must
# have its library, libqinghe_ROOM.a, in BUILD_DIR/src; every object in it must
# hold libFuzzer's 8-bit counters (a __sancov_cntrs section), and the library
# must call the comparison hooks (__sanitizer_cov_trace_*).
# Usage: check-fuzz-coverage.sh BUILD_DIR   (default build/fuzz)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
failed=0
rooms=0

for folder in "$root"/src/*/; do
  room=$(basename "$folder")
  compgen -G "$folder*.cpp" >/dev/null || continue
  rooms=$((rooms + 1))
  library=$build/src/libqinghe_$room.a
  if [[ ! -f $library ]]; then
    echo "no library for the room $room: $library" >&2
    failed=1
    continue
  fi
  # objdump -h names each member ("x.cpp.o:     file format ...") and then
  # its sections; a member without the counter section is reported.
  blind=$(objdump -h "$library" | awk '
    / file format / { if (member != "" && !counters) print member; member = $1; sub(/:$/, "", member); counters = 0 }
    /__sancov_cntrs/ { counters = 1 }
    END { if (member != "" && !counters) print member }')
  if [[ -n $blind ]]; then
    echo "room $room: objects without coverage counters:" $blind >&2
    failed=1
  fi
  hooks=$(nm -u "$library" 2>/dev/null | grep -c ' __sanitizer_cov_trace_' || true)
  if [[ $hooks -eq 0 ]]; then
    echo "room $room: no object calls the comparison hooks" >&2
    failed=1
  fi
done

if [[ $rooms -eq 0 ]]; then
  echo "no rooms found under $root/src" >&2
  exit 1
fi
if [[ $failed -eq 0 ]]; then
  echo "coverage counters in every object of all $rooms rooms"
fi
exit $failed
