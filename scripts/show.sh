#!/bin/bash
# Builds kadmo, writes the default show into build/show and runs it there: in a window
# with sound when a display is there, headless otherwise, writing the sound card's output
# and the pictures into build/show-output. Installs what it needs first. Extra arguments
# go to kadmo (e.g. --device sb22, --headless).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DKADMO_TESTS=OFF >/dev/null
cmake --build --preset default --target kadmo
show=build/show
output=build/show-output
[[ -f "$show/szia_any.uuu" ]] || ./build/kadmo make-data "$show"
mkdir -p "$output"
args=(--wav "$output/show.wav" --timeline "$output/timeline.tsv")
headless=1
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then headless=0; fi
for a in "$@"; do [[ "$a" == --headless ]] && headless=1; done
if ((headless)); then
  rm -rf "$output/frames"
  args+=(--frames "$output/frames")
fi
status=0
./build/kadmo "$show" "${args[@]}" "$@" || status=$?
echo "kadmo: sound written to $output/show.wav, timeline to $output/timeline.tsv" >&2
((headless)) && echo "kadmo: pictures written to $output/frames/" >&2
exit $status
