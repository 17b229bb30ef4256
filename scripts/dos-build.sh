#!/bin/bash
# Builds KADMO.EXE, the show as a DOS program, and KADMOPLY.EXE, `kadmo play` as one
# (CMake target kadmo_dos in the ci build, build-ci/dos/), and prints their sizes: the
# file, the code segment and the data segment (initialised data, BSS and what is left for
# the stack, of 64 KB each).
# Needs g++ with -m16 and the 32-bit headers (g++-multilib) and binutils; see
# scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
if ! grep -q '^KADMO_DOS_BUILT:INTERNAL=TRUE' build-ci/CMakeCache.txt; then
  echo "dos-build: this compiler cannot build for DOS (needs g++ -m16 and g++-multilib; scripts/install-deps.sh installs them)" >&2
  exit 1
fi
cmake --build --preset ci --target kadmo_dos
for program in KADMO.EXE:kadmo_dos KADMOPLY.EXE:kadmo_dos_play; do
  exe=build-ci/dos/${program%%:*}
  elf=build-ci/dos/${program##*:}.elf
  symbol() { printf '%d' "0x$(nm "$elf" | awk -v name="$1" '$3 == name { print $1 }')"; }
  code=$(symbol __code_bytes)
  data=$(symbol __data_image_bytes)
  bss_end=$(symbol __bss_end)
  echo "dos-build: $exe: $(stat -c %s "$exe") bytes"
  echo "  code segment: $code of 65536 bytes"
  echo "  data segment: $data bytes of data, $((bss_end - data)) of BSS, $((65536 - bss_end)) left for the stack"
done
