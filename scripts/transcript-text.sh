#!/usr/bin/env bash
# Prints a console text of the program as the tests know it, from the one
# place they keep them (tests/support/transcript.h), without a line break at
# its end, so that scripts look for it in a line of output:
#   transcript-text.sh NAME      e.g. BANNER, SAVED
# Fails when the header has no such text.
set -euo pipefail

header="$(dirname "${BASH_SOURCE[0]}")/../tests/support/transcript.h"
text=$(sed -n -E "s/^inline const std::string ${1:?usage: $0 NAME} = \"(.*)\";\$/\1/p" "$header")
if [[ -z "$text" ]]; then
  echo "$0: no text $1 in $header" >&2
  exit 1
fi
text=${text%\\n}
text=${text//\\\"/\"}
printf '%s\n' "$text"
