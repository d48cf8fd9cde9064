#!/usr/bin/env bash
# Sets up, builds and starts the application. Where the real patch servers answer it runs
# against the real network; where they don't, against the local sample CDN, which it starts
# and stops again when the application exits. --online or --offline forces either choice.
# The application has no option of its own: offline only its proxy variables change.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
case "${1:-}" in
  --online) mode=online ;;
  --offline) mode=offline ;;
  "") ;;
  *) echo "usage: $0 [--online | --offline]" >&2; exit 2 ;;
esac

bash scripts/build.sh
app=${BUILD_DIR:-build}/src/quillfern

if [ "$mode" = auto ]; then
  if curl -sf -o /dev/null --max-time 5 http://us.patch.battle.net:1119/w3/versions; then
    mode=online
  else
    echo "The patch servers do not answer: starting the local sample CDN, so that every feature works offline."
    mode=offline
  fi
fi

if [ "$mode" = online ]; then
  exec "$app"
fi

announced=$(mktemp)
node --import tsx tools/sample-cdn/main.ts >"$announced" &
cdn_pid=$!
trap 'kill "$cdn_pid" 2>/dev/null || true; rm -f "$announced"' EXIT
# Its first line is its address; the first run generates the sample, which takes a moment.
for _ in $(seq 600); do
  [ "$(wc -l <"$announced")" -ge 1 ] && break
  kill -0 "$cdn_pid" 2>/dev/null || { echo "the sample CDN did not start" >&2; exit 1; }
  sleep 0.1
done
cdn_url=$(head -n 1 "$announced")
case "$cdn_url" in http://127.0.0.1:*) ;; *) echo "the sample CDN did not announce its address" >&2; exit 1 ;; esac

# Loopback stays direct, so that the sample's refusing host really refuses.
status=0
env -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u NO_PROXY \
  http_proxy="$cdn_url" no_proxy=127.0.0.1,localhost "$app" || status=$?
exit "$status"
