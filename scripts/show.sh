#!/bin/bash
# Builds kadmo, writes the default show data into ./show and runs the show there.
# Installs what it needs first. Extra arguments go to kadmo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DKADMO_TESTS=OFF >/dev/null
cmake --build --preset default --target kadmo
mkdir -p show
[[ -f show/szia_any.uuu ]] || ./build/kadmo make-data show
exec ./build/kadmo show "$@"
