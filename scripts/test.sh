#!/usr/bin/env bash
# Sets up, builds and runs every test of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

# The shell's tests and the end-to-end suite need a display; CI has none.
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

echo "== native tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== page type check"
npm run --silent typecheck

echo "== page, content, browser, shell and end-to-end tests"
npx vitest run --passWithNoTests

echo "== native tests under ASan and UBSan, and the fuzz targets"
bash scripts/sanitize.sh

echo "== lint and formatting (npm run format fixes the formatting)"
npm run --silent lint
