#!/bin/bash
# Builds kadmo in Release and prints its figures as Markdown tables: the headless show and
# `kadmo play --wav` per device in times real time, the software mixer's and the GF1's
# cost per second of sound, the load times, the peak memory of a headless show, and the
# time openmpt123 and xmp take to render the same module (installed when missing), what
# `kadmo play` in a window costs (under Xvfb, where installed) and what the web page's live
# runs cost (in headless Chromium, where the site is built: scripts/web-build.sh): the show,
# and its module dropped on the page, the median of WEB_LIVE_RUNS runs (default 3).
#
#   scripts/bench.sh                 the whole table on standard output
#   BUILD_DIR=... REPEAT=5 scripts/bench.sh
#   WINDOW_S=0 WEB_LIVE_S=0 scripts/bench.sh    without the window's and the page's runs
#
# The Sound Blaster's render must not fall below 0.45 times xmp's speed (8-bit mono,
# nearest): the bench says so and exits with 1 when it does (after the tables).
#
# Times are CPU seconds (user + system) of the best of REPEAT runs (default 3); the show
# data is the default show, written into a temporary folder. Progress goes to standard
# error.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-release}
REPEAT=${REPEAT:-3}
log() { echo "bench: $*" >&2; }

# ---- the other renderers ----------------------------------------------------------------
if ! command -v openmpt123 >/dev/null || ! command -v xmp >/dev/null; then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    log "installing openmpt123 and xmp"
    apt-get install -y openmpt123 xmp >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y openmpt123 xmp >/dev/null 2>&1; } ||
      log "openmpt123 / xmp could not be installed; their rows stay empty"
  else
    log "openmpt123 / xmp missing (install them as root: apt-get install openmpt123 xmp)"
  fi
fi

# ---- build ------------------------------------------------------------------------------
log "building in $BUILD_DIR (Release)"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKADMO_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target kadmo kadmo_bench >/dev/null
KADMO=$BUILD_DIR/kadmo
BENCH=$BUILD_DIR/bench/kadmo_bench

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SHOW=$WORK/show
"$BENCH" make-data "$SHOW"
MODULE=$SHOW/szia_any.uuu

# value KEY FILE: the value of a key=value line.
value() { sed -n "s/^$1=//p" "$2" | tail -n 1; }
# calc EXPRESSION: awk arithmetic, printed with the format given as $2 (default %.2f).
calc() { awk "BEGIN { v = $1; printf \"${2:-%.2f}\", v }"; }

# best NAME COMMAND...: runs COMMAND (through kadmo_bench exec) REPEAT times; keeps the
# output of the run with the least CPU time in $WORK/NAME.out (its own key=value lines)
# and $WORK/NAME.exec (child_cpu_s, child_max_rss_kb...).
best() {
  local name=$1 best_cpu="" cpu
  shift
  for ((i = 0; i < REPEAT; i++)); do
    if ! "$BENCH" exec -- "$@" >"$WORK/try.out" 2>"$WORK/try.exec"; then
      log "failed: $* (see below)"
      cat "$WORK/try.exec" >&2
      return 1
    fi
    cpu=$(value child_cpu_s "$WORK/try.exec")
    if [[ -z $best_cpu ]] || awk "BEGIN { exit !($cpu < $best_cpu) }"; then
      best_cpu=$cpu
      cp "$WORK/try.out" "$WORK/$name.out"
      cp "$WORK/try.exec" "$WORK/$name.exec"
    fi
  done
}

# The dialog's answers as the command line gives them: the UltraSound at 240h, the Sound
# Blaster at 220h on IRQ 7.
device_options() {
  case $1 in
    ultrasound) echo "--device ultrasound --port 240" ;;
    sb44 | sb22) echo "--device $1 --port 220 --irq 7" ;;
    none) echo "--device none" ;;
  esac
}

# Whether the kadmo binary already has `play --wav` and the headless show.
KADMO_PLAY=0
if "$KADMO" play --help 2>&1 | grep -q -- "--wav"; then KADMO_PLAY=1; fi
KADMO_SHOW=0
if "$KADMO" --help 2>&1 | grep -q -- "--headless"; then KADMO_SHOW=1; fi

DEVICES=(ultrasound sb44 sb22 none)
declare -A LABEL=([ultrasound]="UltraSound" [sb44]="SB 44 mono" [sb22]="SB 22 srnd" [none]="No sound")

for d in "${DEVICES[@]}"; do
  log "headless show, $d"
  best "show-$d" "$BENCH" show "$SHOW" "$d"
  if [[ $KADMO_SHOW == 1 ]]; then
    # shellcheck disable=SC2046
    best "kshow-$d" "$KADMO" --headless $(device_options "$d") "$SHOW"
  fi
  log "play --wav, $d"
  if [[ $KADMO_PLAY == 1 ]]; then
    # shellcheck disable=SC2046
    best "play-$d" "$KADMO" play --headless $(device_options "$d") --wav "$WORK/play-$d.wav" "$MODULE"
  else
    best "play-$d" "$BENCH" play "$MODULE" "$d" "$WORK/play-$d.wav"
  fi
  "$BENCH" wav-seconds "$WORK/play-$d.wav" >"$WORK/wav-$d.out"
  # The sound's length: the song's, also for No sound (whose file has none).
  if [[ $d != none ]]; then SONG_S=$(value wav_s "$WORK/wav-$d.out"); fi
done

log "a 1 MB module"
BIG=$WORK/big.xm
"$BENCH" make-module "$BIG"
BIG_KB=$(calc "$(stat -c %s "$BIG") / 1024" %.0f)
for d in ultrasound sb22 none; do best "big-$d" "$BENCH" play "$BIG" "$d" "$WORK/big-$d.wav"; done

log "GF1 rendering"
for v in 8 14 32; do best "gf1-$v" "$BENCH" gf1 "$v" 30; done

OPENMPT_CPU="" XMP_CPU="" XMP_LINEAR_CPU=""
if command -v openmpt123 >/dev/null; then
  log "openmpt123 --render"
  mkdir -p "$WORK/openmpt"
  cp "$MODULE" "$WORK/openmpt/"
  best openmpt openmpt123 --quiet --render --force "$WORK/openmpt/szia_any.uuu"
  OPENMPT_CPU=$(value child_cpu_s "$WORK/openmpt.exec")
  OPENMPT_S=$("$BENCH" wav-seconds "$WORK/openmpt/szia_any.uuu.wav" | sed -n 's/^wav_s=//p')
  OPENMPT_VERSION=$(openmpt123 --short-version 2>/dev/null | awk '{print $1}')
fi
if command -v xmp >/dev/null; then
  log "xmp"
  best xmp xmp --norc --nocmd --quiet -b 8 -m -i nearest -f 43478 -o "$WORK/xmp.wav" "$MODULE"
  XMP_CPU=$(value child_cpu_s "$WORK/xmp.exec")
  XMP_S=$("$BENCH" wav-seconds "$WORK/xmp.wav" | sed -n 's/^wav_s=//p')
  XMP_VERSION=$(xmp --version 2>/dev/null | head -n 1 | awk '{print $NF}')
  # The UltraSound's kind of render: 16-bit stereo, linear interpolation, 44.1 kHz.
  best xmp-linear xmp --norc --nocmd --quiet -i linear -f 44100 -o "$WORK/xmp-linear.wav" "$MODULE"
  XMP_LINEAR_CPU=$(value child_cpu_s "$WORK/xmp-linear.exec")
  XMP_LINEAR_S=$("$BENCH" wav-seconds "$WORK/xmp-linear.wav" | sed -n 's/^wav_s=//p')
fi

# `kadmo play` in a window at 960x720 under a virtual X server, in real time with SDL's
# disk audio driver (WINDOW_S seconds, default 45; 0 leaves it out).
WINDOW_S=${WINDOW_S:-45}
WINDOW_PCT=""
if [[ $WINDOW_S != 0 ]] && command -v Xvfb >/dev/null && [[ -e /usr/share/consolefonts/default8x16.psf.gz ]]; then
  log "play in a window under Xvfb, $WINDOW_S s"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/xvfb.display" 2>/dev/null &
  XVFB=$!
  trap 'kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT
  for ((i = 0; i < 100; i++)); do
    if [[ -s $WORK/xvfb.display ]]; then break; fi
    sleep 0.1
  done
  # shellcheck disable=SC2046
  if [[ -s $WORK/xvfb.display ]] &&
    DISPLAY=:$(cat "$WORK/xvfb.display") SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
      "$BENCH" exec -- "$KADMO" play --scale 3 $(device_options sb44) --seconds "$WINDOW_S" "$MODULE" \
      </dev/null >/dev/null 2>"$WORK/window.exec"; then
    WINDOW_PCT=$(calc "100 * $(value child_cpu_s "$WORK/window.exec") / $(value child_wall_s "$WORK/window.exec")")
  else
    log "play in a window failed; its row stays empty"
  fi
  kill "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
  trap 'rm -rf "$WORK"' EXIT
fi

# The web page's live runs (WEB_LIVE_S seconds each, default 20; 0 leaves them out): the
# CPU of all of headless Chromium's processes while the show plays (live-sb44), and while
# the show's module dropped on the page plays (play-sb44), as scripts/web-bench.sh measures
# it; each the median of WEB_LIVE_RUNS runs (default 3), the runs and the load average
# (1 minute) before each kept for the table. A shared machine's single run misleads.
WEB_LIVE_S=${WEB_LIVE_S:-20}
WEB_LIVE_RUNS=${WEB_LIVE_RUNS:-3}
WEB_SITE=${WEB_SITE:-$ROOT/build-web/site}
declare -A WEB_PCT=() WEB_RUNS=()
# web_live CASE: sets WEB_PCT[CASE] (the median) and WEB_RUNS[CASE] ("7.5 % at load 1.2, ...").
web_live() {
  local pcts=() runs="" load out pct
  for ((i = 0; i < WEB_LIVE_RUNS; i++)); do
    load=$(cut -d ' ' -f 1 /proc/loadavg)
    pct=""
    if out=$(KADMO_LIVE_SECONDS=$WEB_LIVE_S node tests/web/browser.js "$1" "$WEB_SITE" "$KADMO" 2>&1); then
      pct=$(sed -n 's/.* used \([0-9.]*\) % of a core/\1/p' <<<"$out")
    fi
    if [[ -z $pct ]]; then
      log "the web page's $1 run gave no figure: $out"
      continue
    fi
    log "the web page's $1 run: $pct % of a core at load $load"
    pcts+=("$pct")
    runs+="${runs:+, }$pct at load $load"
  done
  ((${#pcts[@]})) || return 0
  WEB_PCT[$1]=$(printf '%s\n' "${pcts[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  WEB_RUNS[$1]=$runs
}
if [[ $WEB_LIVE_S != 0 ]] && [[ -f $WEB_SITE/index.html ]] && command -v node >/dev/null; then
  log "the web page's live runs, $WEB_LIVE_RUNS x $WEB_LIVE_S s each of the show and of its module"
  web_live live-sb44
  web_live play-sb44
fi

# The headless show's CPU time and peak memory: of the kadmo binary where it runs the show,
# else of the same run in kadmo_bench. Its virtual length comes from kadmo_bench (the runs
# are the same, to the byte).
show_cpu() {
  if [[ $KADMO_SHOW == 1 ]]; then value child_cpu_s "$WORK/kshow-$1.exec"; else value cpu_s "$WORK/show-$1.out"; fi
}
show_rss() {
  if [[ $KADMO_SHOW == 1 ]]; then value child_max_rss_kb "$WORK/kshow-$1.exec"; else value child_max_rss_kb "$WORK/show-$1.exec"; fi
}

# ---- the tables -------------------------------------------------------------------------
CPU_MODEL=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Machine: $(nproc) cores, ${CPU_MODEL:-unknown CPU}; $(date -u +%Y-%m-%d); best of $REPEAT runs;"
echo "default show (song $(calc "$SONG_S" %.1f) s), Release build."
echo
if [[ $KADMO_PLAY == 1 ]]; then PLAY_HOW="kadmo play --wav"; else PLAY_HOW="play --wav (in process)"; fi
if [[ $KADMO_SHOW == 1 ]]; then SHOW_HOW="kadmo --headless"; else SHOW_HOW="headless show (in process)"; fi
echo "| device | $SHOW_HOW: virtual s | CPU s | x real time | $PLAY_HOW: CPU s | x real time | peak memory of the show |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for d in "${DEVICES[@]}"; do
  vs=$(value virtual_s "$WORK/show-$d.out")
  cs=$(show_cpu "$d")
  pc=$(value child_cpu_s "$WORK/play-$d.exec")
  rss=$(show_rss "$d")
  echo "| ${LABEL[$d]} | $(calc "$vs" %.1f) | $(calc "$cs" %.3f) | $(calc "$vs / $cs" %.0f) | $(calc "$pc" %.3f) | $(calc "$SONG_S / $pc" %.0f) | $(calc "$rss / 1024" %.1f) MB |"
done
echo
echo "| part | cost |"
echo "|---|---:|"
echo "| mix_fill, SB 44 mono (stereo pairs) | $(calc "$(value mix_fill_ms_per_s "$WORK/show-sb44.out")" %.2f) ms per s of sound |"
echo "| mix_fill, SB 22 srnd (mono) | $(calc "$(value mix_fill_ms_per_s "$WORK/show-sb22.out")" %.2f) ms per s of sound |"
for v in 8 14 32; do
  echo "| GF1 rendering, $v looping voices, $(value rate_hz "$WORK/gf1-$v.out") Hz | $(calc "$(value gf1_ms_per_s "$WORK/gf1-$v.out")" %.2f) ms per s of sound |"
done
none_play=$(value child_cpu_s "$WORK/play-none.exec")
for d in ultrasound sb22; do
  echo "| play --wav, ${LABEL[$d]} over No sound (card, driver, WAV file) | $(calc "($(value child_cpu_s "$WORK/play-$d.exec") - $none_play) * 1000 / $SONG_S" %.2f) ms per s of sound |"
done
echo "| ZOT_init, UltraSound (with the sample upload) | $(calc "$(value zot_init_ms "$WORK/show-ultrasound.out")" %.2f) ms |"
echo "| ZOT_init, SB 22 srnd | $(calc "$(value zot_init_ms "$WORK/show-sb22.out")" %.2f) ms |"
for d in ultrasound sb22 none; do
  echo "| ZOT_init, a $BIG_KB KB module, ${LABEL[$d]}$([[ $d == ultrasound ]] && echo " (with the sample upload)") | $(calc "$(value zot_init_ms "$WORK/big-$d.out")" %.2f) ms |"
done
echo "| load_image_bank (33 pictures) | $(calc "$(value image_bank_ms "$WORK/show-none.out")" %.2f) ms |"
echo
echo "| rendering the module to WAV | CPU s | x real time |"
echo "|---|---:|---:|"
for d in ultrasound sb44 sb22; do
  pc=$(value child_cpu_s "$WORK/play-$d.exec")
  echo "| $PLAY_HOW, ${LABEL[$d]} | $(calc "$pc" %.3f) | $(calc "$SONG_S / $pc" %.0f) |"
done
if [[ -n $OPENMPT_CPU ]]; then
  echo "| openmpt123 $OPENMPT_VERSION --render (48 kHz stereo float, 8-tap) | $(calc "$OPENMPT_CPU" %.3f) | $(calc "$OPENMPT_S / $OPENMPT_CPU" %.0f) |"
fi
if [[ -n $XMP_CPU ]]; then
  echo "| xmp $XMP_VERSION -b 8 -m -i nearest -f 43478 | $(calc "$XMP_CPU" %.3f) | $(calc "$XMP_S / $XMP_CPU" %.0f) |"
  echo "| xmp $XMP_VERSION -i linear -f 44100 (16-bit stereo) | $(calc "$XMP_LINEAR_CPU" %.3f) | $(calc "$XMP_LINEAR_S / $XMP_LINEAR_CPU" %.0f) |"
fi
echo
# met WHETHER: "met" or "missed".
met() { if awk "BEGIN { exit !($1) }"; then echo met; else echo missed; fi; }
echo "| target | figure | |"
echo "|---|---|---|"
for d in "${DEVICES[@]}"; do
  x=$(calc "$(value virtual_s "$WORK/show-$d.out") / $(show_cpu "$d")" %.0f)
  echo "| headless show >= 1000x real time, ${LABEL[$d]} | ${x}x | $(met "$x >= 1000") |"
done
if [[ -n $OPENMPT_CPU ]]; then
  for d in ultrasound sb44 sb22; do
    r=$(calc "$OPENMPT_CPU / $(value child_cpu_s "$WORK/play-$d.exec")")
    echo "| play --wav >= 3x faster than openmpt123 --render, ${LABEL[$d]} | ${r}x | $(met "$r >= 3") |"
  done
fi
GUARD_MISSED=""
if [[ -n $XMP_CPU ]]; then
  for d in sb44 sb22; do
    r=$(calc "$XMP_CPU / $(value child_cpu_s "$WORK/play-$d.exec")")
    echo "| guard: play --wav >= 0.45x the speed of xmp (8-bit mono nearest 43478 Hz), ${LABEL[$d]} | ${r}x | $(met "$r >= 0.45") |"
    if ! awk "BEGIN { exit !($r >= 0.45) }"; then GUARD_MISSED+=" ${LABEL[$d]} (${r}x)"; fi
  done
  r=$(calc "$XMP_LINEAR_CPU / $(value child_cpu_s "$WORK/play-ultrasound.exec")")
  echo "| play --wav, UltraSound, against xmp -i linear (16-bit stereo 44.1 kHz) | ${r}x | |"
fi
worst=0
for d in "${DEVICES[@]}"; do
  rss=$(show_rss "$d")
  if ((rss > worst)); then worst=$rss; fi
done
if [[ -n $WINDOW_PCT ]]; then
  echo "| kadmo play in the window <= 5% of a core (first $WINDOW_S s, ${LABEL[sb44]}) | $WINDOW_PCT% | $(met "$WINDOW_PCT <= 5") |"
fi
if [[ -n ${WEB_PCT[live-sb44]:-} ]]; then
  echo "| the web page's live run of the show <= 8% of a core (the whole headless browser, median of $WEB_LIVE_RUNS runs of $WEB_LIVE_S s, ${LABEL[sb44]}; ${WEB_RUNS[live-sb44]}) | ${WEB_PCT[live-sb44]}% | $(met "${WEB_PCT[live-sb44]} <= 8") |"
fi
if [[ -n ${WEB_PCT[play-sb44]:-} ]]; then
  echo "| the show's module played live on the page (the same, dropped on the page; ${WEB_RUNS[play-sb44]}) | ${WEB_PCT[play-sb44]}% | |"
fi
echo "| peak memory of a headless show < 64 MB | $(calc "$worst / 1024" %.1f) MB | $(met "$worst < 65536") |"
for d in sb22 ultrasound; do
  ms=$(value zot_init_ms "$WORK/big-$d.out")
  echo "| loading a $BIG_KB KB module < 20 ms CPU, ${LABEL[$d]}$([[ $d == ultrasound ]] && echo ", with the upload") | $(calc "$ms" %.1f) ms | $(met "$ms < 20") |"
done
if [[ -n $GUARD_MISSED ]]; then
  log "guard missed: the Sound Blaster's render is below 0.45x xmp's speed:$GUARD_MISSED"
  exit 1
fi
