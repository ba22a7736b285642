#!/usr/bin/env bash
# Writes the two pictures of qinghe-print's pages that the README shows:
# docs/page-primary.png (a 小学 paper of 30 questions) and docs/key-high.png
# (the answer key of a 高中 paper), as headless Chromium shows them on an
# A4-sized screen. Usage: page-screenshots.sh [PROGRAM_DIR]  (default
# build/test/src, which holds qinghe and qinghe-print). Needs chromium and
# fonts-noto-cjk (scripts/ensure-deps.sh test installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
programs=$(cd "${1:-$root/build/test/src}" && pwd)
work=$(mktemp -d)
profile=$(mktemp -d)
trap 'rm -rf "$work" "$profile"' EXIT

cd "$work"
# The default account table; one paper of 30 questions for 张三1 and 王五1.
printf '张三1 947\n30\n-1\n王五1 947\n30\n' | "$programs/qinghe" >/dev/null
"$programs/qinghe-print" 张三1 >/dev/null
"$programs/qinghe-print" --answers 王五1 >/dev/null

shoot() {
  local page=$1 picture=$2
  sandbox=()
  [[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
  HOME=$profile chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars \
    --window-size=794,1123 --screenshot="$picture" "file://$page" >/dev/null 2>&1
  echo "wrote $picture"
}
mkdir -p "$root/docs"
shoot "$(ls "$work"/张三1/*.html)" "$root/docs/page-primary.png"
shoot "$(ls "$work"/王五1/*-答案.html)" "$root/docs/key-high.png"
