#!/bin/bash
# Installs the Debian 12 packages that building and testing kadmo need. Run as root.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config git
  libgtest-dev libcli11-dev libspng-dev libimagequant-dev zlib1g-dev
  libsdl2-dev libsamplerate0-dev console-data clang libclang-rt-14-dev ffmpeg xvfb
  emscripten nodejs chromium-headless-shell
  ballz-data heroes-sound-tracks)  # the last two: real XM modules (1 MB) for the module tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
