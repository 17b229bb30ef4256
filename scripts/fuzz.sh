#!/bin/bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan), writes the seed
# corpora and runs each target for the given number of seconds (default 60), one after the
# other, with as many jobs as given (default 1). Crashes land in fuzz-artifacts/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [JOBS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
((${#targets[@]})) || targets=(zot_init engine rlz_load rlz_decode_tool xm_info)
./scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p fuzz-corpus fuzz-artifacts
./build-fuzz/fuzz/fuzz_make_seeds fuzz-corpus
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds}s x ${jobs} job(s)"
  ./build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix=fuzz-artifacts/"$t"- -max_len=262144 fuzz-corpus/"$t" 2>&1 | tail -n 3
done
