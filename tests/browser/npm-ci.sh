#!/usr/bin/env bash
# Installs the suites' npm packages (puppeteer-core, exactly as package-lock.json
# pins them) into tests/browser/node_modules when they are missing or older
# than the lock file. Several builds may ask at once: one installs, the others
# wait for it under the lock.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
exec 9>.npm-ci.lock
flock 9
if [[ -f node_modules/.package-lock.json && ! package-lock.json -nt node_modules/.package-lock.json ]]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: bash scripts/ensure-deps.sh test installs it (as root)" >&2
  exit 1
fi
npm ci --no-audit --no-fund --loglevel=error
