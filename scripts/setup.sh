#!/usr/bin/env bash
# Installs every build and test dependency that is missing. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev libbrotli-dev brotli
  libcpp-httplib-dev libssl-dev openssl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils xdotool imagemagick curl
  sox flac vorbis-tools ffmpeg
  chromium fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm: the machine's own when present (npm ships with Node.js here), else Debian's.
if ! command -v npm >/dev/null; then missing_node=(nodejs npm); $([ "$(id -u)" -eq 0 ] || echo sudo) apt-get install -y -qq "${missing_node[@]}"; fi

if [ -f package.json ]; then
  # npm ci only when the lock file changed since the last install.
  stamp=node_modules/.quillfern-lock
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi
