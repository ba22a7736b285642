#!/usr/bin/env bash
# Runs typical whole sessions of the program under valgrind memcheck, each in a
# fresh folder with input piped in: logins at every level, papers, switches,
# logouts, bad lines, a second start that reads the history back, a bad
# account table and a failing save, and input that ends mid-dialogue. Fails on
# any memory error or definite or indirect leak, or when a session did not end
# normally.
# Usage: scripts/memcheck.sh path/to/qinghe
set -uo pipefail

binary=$(realpath "${1:?usage: $0 path/to/qinghe}")
# The console texts looked for, from the one place the tests keep them.
banner_text=$(bash "$(dirname "${BASH_SOURCE[0]}")/transcript-text.sh" BANNER) || exit 1
saved_text=$(bash "$(dirname "${BASH_SOURCE[0]}")/transcript-text.sh" SAVED) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/qinghe-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# run NAME FOLDER SAVES INPUT: one session in FOLDER that must save SAVES
# papers; its log in $work/NAME.log.
run() {
  local name=$1 folder=$2 saves=$3 input=$4
  mkdir -p "$folder"
  (cd "$folder" && printf '%b' "$input" | valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --log-file="$work/$name.log" "$binary" >"$work/$name.out" 2>&1)
  local status=$?
  local saved
  saved=$(grep -cF "$saved_text" "$work/$name.out")
  if [[ $status -ne 0 ]] || ! grep -qF "$banner_text" "$work/$name.out" || [[ $saved -ne $saves ]]; then
    echo "memcheck $name: FAILED (exit $status, $saved of $saves papers saved)"
    cat "$work/$name.log"
    tail -n 5 "$work/$name.out"
    failed=1
  else
    echo "memcheck $name: clean ($saved papers)"
  fi
}

levels='张三1 947\n15\n切换为初中\n12\n切换为高中\n30\n-1\n李四2 947\n10\n切换为小学\n11\n-1\n王五3 947\n20\n-1\n'
run levels "$work/school" 6 "$levels"

bad='张三1 111\nnobody 947\n\n\n张三2\n947\t \nabc\n9\n31\n99999999999\n-01\n\n切换为大学\n切换为\n请切换为初中\n13\r\n-1\n李四1 947 10\n-1\n王五1'
run bad-lines "$work/bad" 2 "$bad"

# A second start in the first folder reads every paper back before the banner.
run history "$work/school" 2 '张三1 947\n30\n30\n'

mkdir -p "$work/broken"
printf '# a table with bad lines\n张三1 小学 947\nonly two\n王五1 大学 $6$x$y\n' >"$work/broken/accounts.conf"
run bad-table "$work/broken" 0 '张三1 947\n'
mkdir -p "$work/nofolder" && touch "$work/nofolder/张三1"
run failed-save "$work/nofolder" 0 '张三1 947\n15\n-1\n'

exit $failed
