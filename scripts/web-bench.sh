#!/bin/bash
# The web page's figures as a Markdown table: per device, rendering in headless Chromium
# (virtual seconds per wall second) and the CPU a live run costs (all the browser's
# processes, from 4 s into the run to 2 s before its end), and what the first load of the
# page transfers, gzipped.
#
#   scripts/web-bench.sh             (after scripts/web-build.sh and a native build)
#   KADMO=build/kadmo RENDER_S=120 LIVE_S=20 scripts/web-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
KADMO=${KADMO:-build-ci/kadmo}
SITE=${SITE:-build-web/site}
RENDER_S=${RENDER_S:-60}
LIVE_S=${LIVE_S:-20}
[[ -x $KADMO ]] || { echo "web-bench: no native kadmo at $KADMO (cmake --preset ci && cmake --build --preset ci)" >&2; exit 1; }
[[ -f $SITE/index.html ]] || { echo "web-bench: no site at $SITE (scripts/web-build.sh)" >&2; exit 1; }

gz() { gzip -9 -c "$1" | wc -c; }
first=0
for f in index.html kadmo.css kadmo-page.js kadmo.js kadmo.wasm kadmo.data kadmo-audio.js; do
  first=$((first + $(gz "$SITE/$f")))
done
echo "Machine: $(nproc) cores; $(date -u +%Y-%m-%d); $(chromium-headless-shell --version 2>/dev/null | head -n 1)."
echo "First load of the page (the live page, its core, the default show and the font): $first bytes gzipped."
echo
echo "| device | render: virtual s | wall s | x real time | live run of ${LIVE_S} s: CPU of the browser while the show plays (% of a core) |"
echo "|---|---:|---:|---:|---:|"
for d in ultrasound sb44 sb22 none; do
  r=$(KADMO_RENDER_SECONDS=$RENDER_S node tests/web/browser.js "render-$d" "$SITE" "$KADMO")
  wall=$(sed -n 's/.* in \([0-9.]*\) s:.*/\1/p' <<<"$r")
  times=$(sed -n 's/.*: \([0-9.]*\)x real time/\1/p' <<<"$r")
  live="-"
  if [[ $d != none ]]; then
    l=$(KADMO_LIVE_SECONDS=$LIVE_S node tests/web/browser.js "live-$d" "$SITE" "$KADMO")
    live=$(sed -n 's/.* used \([0-9.]*\) % of a core/\1/p' <<<"$l")
    [[ -n $live ]] || live="failed: $l"
  fi
  echo "| $d | $RENDER_S | $wall | $times | $live |"
done
