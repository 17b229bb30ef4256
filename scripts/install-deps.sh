#!/bin/bash
# Installs the Debian 12 packages that building and testing kadmo need. Run as root.
# Only the packages that are missing are installed (nothing else is upgraded); apt's
# progress goes to a log (KADMO_DEPS_LOG, default /tmp/kadmo-install-deps.log) and one
# line says what was done. When another installation holds apt's lock, this waits for
# it (up to KADMO_DEPS_LOCK_WAIT seconds, default 900) instead of failing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config git
  libgtest-dev libcli11-dev libspng-dev libimagequant-dev zlib1g-dev libflac-dev
  libsdl2-dev libsamplerate0-dev console-data clang libclang-rt-14-dev ffmpeg xvfb
  emscripten nodejs chromium-headless-shell
  ballz-data heroes-sound-tracks  # real XM modules (1 MB) for the module tests
  g++-multilib dosbox xdotool  # the DOS build and its DOSBox tests
  dpkg-dev file bash-completion desktop-file-utils)  # the Debian package and its tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

log=${KADMO_DEPS_LOG:-/tmp/kadmo-install-deps.log}
wait_limit=${KADMO_DEPS_LOCK_WAIT:-900}
export DEBIAN_FRONTEND=noninteractive
: >"$log"
started=$SECONDS

# Runs apt-get, waiting while another process holds one of apt's locks.
apt_get() {
  while true; do
    if apt-get -o DPkg::Lock::Timeout="$wait_limit" "$@" >>"$log" 2>&1; then return 0; fi
    if tail -n 5 "$log" | grep -q "Could not get lock" && ((SECONDS - started < wait_limit)); then
      echo "install-deps: waiting for another installation to finish (apt's lock is held)" >&2
      sleep 5
      continue
    fi
    return 1
  done
}

if ! apt_get update -q || ! apt_get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "install-deps: installing ${missing[*]} failed; the end of apt's log ($log):" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
echo "install-deps: installed ${#missing[@]} missing package(s) in $((SECONDS - started)) s: ${missing[*]} (apt's log: $log)"
