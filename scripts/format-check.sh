#!/usr/bin/env bash
# Checks the C and C++ sources against .clang-format without changing them:
#   scripts/format-check.sh [FOLDER...]     (default: src tests bench fuzz)
# Names every file that `make format` would change, with the number of its
# lines that would change, and the total; exits 1 when there is any.
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
if ! command -v clang-format >/dev/null; then
  echo "format-check: clang-format is not installed (scripts/ensure-deps.sh test installs it)" >&2
  exit 2
fi
folders=("$@")
((${#folders[@]})) || folders=(src tests bench fuzz)

changed=0
files=0
while IFS= read -r -d '' file; do
  lines=$(clang-format --style=file "$file" | diff "$file" - | grep -c '^<')
  if ((lines > 0)); then
    echo "$file: $lines lines"
    changed=$((changed + lines))
    files=$((files + 1))
  fi
done < <(git ls-files -z -- "${folders[@]/%//*.c}" "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}")

if ((changed > 0)); then
  echo "format-check: $changed lines in $files files differ from .clang-format (make format applies it)"
  exit 1
fi
echo "format-check: every file follows .clang-format"
