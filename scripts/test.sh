#!/bin/bash
# Builds kadmo and passes its tests: the normal build (warnings as errors), then the
# sanitizer builds: AddressSanitizer with UndefinedBehaviorSanitizer (all tests), and
# ThreadSanitizer (the window front end's tests: its audio thread); the web build's tests
# run in the normal build. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The tests' scratch files go to a folder of this run's own, so that two runs on one
# machine never share them.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kadmo-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch" TEST_TMPDIR="$scratch"
# The web build first: the ci tests run it in node and in headless Chromium.
./scripts/web-build.sh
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
