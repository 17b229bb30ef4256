#!/bin/bash
# The web build's core in node gives the native program's bytes: the default show made by
# each, and per device the WAV, the timeline and the final text screen of a short run.
#   node_same_output.sh KADMO KADMO_NODE_JS
# Exits 77 (skipped) when the web build or node is absent.
set -euo pipefail
kadmo=$1 node_js=$2
if [[ ! -f $node_js ]] || ! command -v node >/dev/null; then
  echo "skipped: no web build at $node_js (scripts/web-build.sh makes it) or no node"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node_kadmo() { node --no-experimental-fetch "$node_js" "$@"; }

node_kadmo make-data "$work/show" >/dev/null
"$kadmo" make-data "$work/native-show" >/dev/null
diff -r "$work/show" "$work/native-show"

failed=0
for device in ultrasound sb44 sb22 none; do
  for who in native node; do
    out=$work/$who-$device
    run=("$kadmo" --headless)
    [[ $who == node ]] && run=(node_kadmo show)
    "${run[@]}" "$work/show" --device "$device" --seconds 8 --wav "$out.wav" \
      --timeline "$out.timeline" --screen "$out.screen" >/dev/null
  done
  for f in wav timeline screen; do
    if ! cmp "$work/native-$device.$f" "$work/node-$device.$f"; then
      echo "FAIL: $device: the $f differs between native and node"
      failed=1
    fi
  done
done
exit $failed
