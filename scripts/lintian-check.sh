#!/usr/bin/env bash
# Checks the Debian package that `make package` wrote: lintian reports no tag at
# all, informational and pedantic ones included, and none overridden, the
# package holds what it should, and each manual page in it formats without a
# single groff warning and has a NAME line that lexgrog (whatis) can read.
# Usage: lintian-check.sh [BUILD_DIR]   (default build/release)
set -euo pipefail

build_dir=${1:-build/release}
shopt -s nullglob
debs=("$build_dir"/qinghe_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "expected exactly one qinghe_*.deb in $build_dir, found ${#debs[@]}; run make package first" >&2
  exit 1
fi
deb=${debs[0]}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "lintian $deb"
tags=$(lintian --display-info --pedantic "$deb" 2>/dev/null || true)
[[ -n "$tags" ]] && printf '%s\n' "$tags"
if grep -qE '^[EWIPX]: ' <<<"$tags"; then
  fail "lintian reports tags"
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

for path in usr/bin/qinghe usr/bin/qinghe-accounts usr/bin/qinghe-print \
    usr/share/doc/qinghe/copyright usr/share/doc/qinghe/changelog.gz \
    usr/share/man/man1/qinghe.1.gz usr/share/man/man1/qinghe-accounts.1.gz usr/share/man/man1/qinghe-print.1.gz \
    usr/share/man/zh_CN/man1/qinghe.1.gz usr/share/man/zh_CN/man1/qinghe-accounts.1.gz \
    usr/share/man/zh_CN/man1/qinghe-print.1.gz; do
  [[ -f "$unpacked/$path" ]] || fail "$path is missing from the package"
done

for page in "$unpacked"/usr/share/man/man1/*.1.gz "$unpacked"/usr/share/man/zh_CN/man1/*.1.gz; do
  name=${page#"$unpacked"/}
  warnings=$(zcat "$page" | groff -k -man -Tutf8 -ww -z 2>&1 >/dev/null || echo "groff failed")
  [[ -z "$warnings" ]] || fail "$name: groff: $warnings"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
  [[ -z "$warnings" ]] || fail "$name: man: $warnings"
  program=$(basename "$page" .1.gz)
  whatis=$(lexgrog "$page" 2>&1 || true)
  [[ "$whatis" == *": \"$program - "* ]] || fail "$name: lexgrog finds no NAME line for $program: $whatis"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures problem(s) in $deb" >&2
  exit 1
fi
echo "package check passed: $deb"
