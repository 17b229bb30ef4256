#!/bin/bash
# Runs a DOS program in DOSBox without a display and keeps what it printed.
# Usage: run_dosbox.sh DRIVE_DIR TRANSCRIPT COMMAND...
#   DRIVE_DIR   the folder mounted as C: (the program and its files in it)
#   TRANSCRIPT  where the program's standard output (redirected to a file) is copied;
#               TRANSCRIPT.errorlevel gets the errorlevel it ended with ("0" or "1", CR LF)
#   COMMAND     the DOS command line, e.g. KADMO.EXE /K:Enter
# The machine: a 386-class processor at a fixed speed, 16 MB with XMS, an UltraSound at
# 240h (IRQ 5, DMA 3) and a Sound Blaster Pro 2 at 220h (IRQ 7, DMA 1). DOSBOX_CYCLES
# overrides the speed, DOSBOX_TIMEOUT the seconds allowed (default 60).
set -euo pipefail
# With --config-only DRIVE_DIR CONFIG CAPTURE_DIR FIRST_COMMAND COMMAND it only writes the
# configuration (for capture_dosbox.sh): FIRST_COMMAND runs before COMMAND.
output=KADMOOUT.TXT
# DOSBox's shell opens a line's redirection even where IF is false: one file for each.
errorlevel_file=KADMOEL
write_config() {  # config capture_dir drive first_command command
  local config=$1 captures=$2 drive=$3 first=$4 command=$5
  cat > "$config" <<CONF
[sdl]
fullscreen=false
autolock=false
waitonerror=false
priority=normal,normal
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
captures=$captures
[render]
frameskip=0
scaler=none
[cpu]
core=normal
cputype=auto
cycles=fixed ${DOSBOX_CYCLES:-30000}
[mixer]
nosound=false
rate=44100
blocksize=1024
prebuffer=25
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=sbpro2
sbbase=220
irq=7
dma=1
hdma=5
sbmixer=true
oplmode=none
[gus]
gus=true
gusrate=44100
gusbase=240
gusirq=5
gusdma=3
ultradir=C:\ULTRASND
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=true
ems=false
umb=true
keyboardlayout=none
[autoexec]
mount c "$drive"
c:
$first
$command > $output
if errorlevel 1 echo 1> ${errorlevel_file}1.TXT
if not errorlevel 1 echo 0> ${errorlevel_file}0.TXT
exit
CONF
}
if [[ "${1:-}" == --config-only ]]; then
  write_config "$3" "$4" "$(realpath "$2")" "$5" "$6"
  exit 0
fi
drive=$(realpath "$1")
transcript=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -f "$drive/$output" "$drive/${errorlevel_file}"[01].TXT
write_config "$work/dosbox.conf" "$work/capture" "$drive" "" "$*"
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout "${DOSBOX_TIMEOUT:-60}" dosbox -conf "$work/dosbox.conf" > "$work/dosbox.log" 2>&1 || {
  echo "dosbox failed or timed out; its log:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
}
if [[ ! -f "$drive/$output" ]]; then
  echo "the program's output file was not written; dosbox's log:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
[[ -n "${DOSBOX_SHOW_LOG:-}" ]] && cat "$work/dosbox.log" >&2
mv "$drive/$output" "$transcript"
cat "$drive/${errorlevel_file}"[01].TXT > "$transcript.errorlevel" 2>/dev/null || true
rm -f "$drive/${errorlevel_file}"[01].TXT
