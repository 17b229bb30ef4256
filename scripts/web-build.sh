#!/bin/bash
# Builds kadmo for the browser with Debian's emscripten (emcmake, CMake preset `web`) into
# build-web/: the site in build-web/site/ (index.html, the page's scripts, kadmo.js and
# kadmo.wasm, kadmo.data with the default show and the text font) and kadmo-node (the same
# core for node). Prints the site's size, raw and gzipped.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in emcmake em++ node; do
  command -v "$tool" >/dev/null || { echo "web-build: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
# emscripten's JavaScript tools find Debian's node modules (acorn) here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake --preset web >/dev/null
cmake --build --preset web
site=build-web/site
if [[ -d $site ]]; then
  raw=0 gz=0
  while IFS= read -r -d '' f; do
    raw=$((raw + $(stat -c %s "$f")))
    gz=$((gz + $(gzip -9 -c "$f" | wc -c)))
  done < <(find "$site" -type f -print0)
  echo "web-build: $site: $raw bytes, $gz bytes gzipped ($(find "$site" -type f | wc -l) files)"
fi
