#!/bin/bash
# Builds the web page (scripts/web-build.sh) and serves build-web/site on
# http://localhost:8000/ for trying it by hand (PORT=... for another port). Stop with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/web-build.sh
port=${PORT:-8000}
echo "web: the page is at http://localhost:$port/ (Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
