#!/bin/bash
# Builds the Debian package build/kadmo_<version>_<arch>.deb with CPack: the program, its
# manual page, bash completion, desktop entry and icon, and its documentation, depending
# on the Debian libraries it links. Installs what it needs first (dpkg-dev for the
# dependencies). Install the package with `apt install ./build/kadmo_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DKADMO_TESTS=OFF >/dev/null
cmake --build --preset default --target kadmo kadmo_manual kadmo_icons
rm -f build/kadmo_*.deb
log=build/cpack.log
(cd build && cpack -G DEB) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
for deb in build/kadmo_*.deb; do
  echo "package: $deb ($(du -k "$deb" | cut -f1) KB)"
  dpkg-deb -f "$deb" Depends Recommends
done
