#!/bin/bash
# Builds kadmo and passes its tests: the normal build (warnings as errors), then the
# sanitizer builds: AddressSanitizer with UndefinedBehaviorSanitizer (all tests), and
# ThreadSanitizer (the window front end's tests: its audio thread). Installs what it
# needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
if [[ "${KADMO_SKIP_ASAN:-0}" != 1 ]]; then
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
fi
if [[ "${KADMO_SKIP_TSAN:-0}" != 1 ]]; then
  cmake --preset tsan
  cmake --build --preset tsan
  # ThreadSanitizer cannot map its shadow memory beside a heavily randomised address
  # space (some kernels): its tests run without address randomisation where allowed.
  fixed_layout=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_layout=(setarch "$(uname -m)" -R); fi
  "${fixed_layout[@]}" ctest --preset tsan
fi
