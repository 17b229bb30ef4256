#!/bin/bash
# Runs a DOS program in DOSBox under a virtual X display and records DOSBox's own
# capture of it: the sound card's output as a WAV from the program's start to DOSBox's
# exit and, when asked, screenshots at given times after the start.
# Usage: capture_dosbox.sh DRIVE_DIR OUT_DIR SCREENSHOT_AFTER COMMAND...
#   DRIVE_DIR         the folder mounted as C: (the program and its files in it)
#   OUT_DIR           receives sound.wav, screen_0.png, screen_1.png ... (the screenshots
#                     in their order) and printed.txt (the program's standard output)
#   SCREENSHOT_AFTER  seconds after the program's start for the screenshots, separated by
#                     commas (1.5,2); "-" for none
# Needs Xvfb and xdotool. The machine is the one run_dosbox.sh describes.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
drive=$(realpath "$1")
out=$(realpath "$2")
screenshot_after=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-capture.XXXXXX")
dosbox_pid=
xvfb_pid=
cleanup() {
  [[ -n "$dosbox_pid" ]] && kill "$dosbox_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# An X server of its own: it picks a free display number itself and says which.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "Xvfb did not start; its log:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"
unset XAUTHORITY
x_ready=
for _ in $(seq 50); do
  timeout 5 xdotool getdisplaygeometry > /dev/null 2>&1 && { x_ready=1; break; }
  sleep 0.1
done
if [[ -z "$x_ready" ]]; then
  echo "Xvfb on $DISPLAY takes no connections; its log:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
# A program that waits for a key (int 16h, AH = 0) and ends: the capture is switched on
# while it waits, so that the recording starts before the program does.
printf '\x30\xe4\xcd\x16\xb8\x00\x4c\xcd\x21' > "$drive/WAITKEY.COM"
"$here/run_dosbox.sh" --config-only "$drive" "$work/dosbox.conf" "$work/capture" "WAITKEY.COM" "$*"
# Now and then (with other X servers starting and stopping beside it) DOSBox's SDL cannot
# open the display that xdotool has just reached: it is started again then.
window=
for _ in 1 2 3; do
  HOME=$work SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" > "$work/dosbox.log" 2>&1 &
  dosbox_pid=$!
  for _ in $(seq 200); do
    window=$(timeout 5 xdotool search --name "WAITKEY" 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$dosbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$window" ]] && break
  kill "$dosbox_pid" 2>/dev/null || true
  wait "$dosbox_pid" 2>/dev/null || true
  dosbox_pid=
  grep -q "Can't init SDL" "$work/dosbox.log" || break
  sleep 0.5
done
if [[ -z "$window" ]]; then
  echo "DOSBox's window did not appear; its log:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
timeout 5 xdotool windowfocus "$window"
sleep 0.2
timeout 5 xdotool key ctrl+F6
sleep 0.2
timeout 5 xdotool key space
started=$(date +%s.%N)
if [[ "$screenshot_after" != "-" ]]; then
  for after in ${screenshot_after//,/ }; do
    sleep "$(awk -v s="$started" -v a="$after" -v now="$(date +%s.%N)" \
      'BEGIN { d = s + a - now; print (d > 0 ? d : 0) }')"
    timeout 5 xdotool key ctrl+F5
  done
fi
timeout "${DOSBOX_TIMEOUT:-60}" tail --pid="$dosbox_pid" -f /dev/null || {
  echo "DOSBox did not end in time; its log:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
}
dosbox_pid=
mkdir -p "$out"
wav=$(ls "$work"/capture/*.wav 2>/dev/null | head -1 || true)
[[ -n "$wav" ]] && mv "$wav" "$out/sound.wav"
n=0
for png in "$work"/capture/*.png; do
  [[ -f "$png" ]] || continue
  mv "$png" "$out/screen_$n.png"
  n=$((n + 1))
done
[[ -f "$drive/KADMOOUT.TXT" ]] && mv "$drive/KADMOOUT.TXT" "$out/printed.txt"
rm -f "$drive/WAITKEY.COM"
if [[ ! -f "$out/sound.wav" ]]; then
  echo "DOSBox wrote no sound capture; its log:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
