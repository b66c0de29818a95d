#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan) in build-fuzz/ and runs each for a while.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]   default 30 seconds each, every harness
# Harnesses: bridge_call, store_query, update_manifest, server_request (fuzz/*.cpp).
# Each starts from its committed seeds in fuzz/corpus/<name>; inputs it finds go to
# build-fuzz/corpus/<name>, a failing input to build-fuzz/crashes/<name>/. Exits non-zero when
# any harness failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then harnesses=(bridge_call store_query update_manifest server_request); fi

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTULVAR_FUZZ=ON -DTULVAR_BUILD_HOST=ON -DTULVAR_BUILD_BENCH=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

status=0
for h in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$h" "build-fuzz/crashes/$h"
  echo "== fuzz_$h for ${seconds}s"
  # Leaks are not failures here: the harnesses keep one world alive for the whole run.
  if ! ASAN_OPTIONS=detect_leaks=0 "build-fuzz/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$h/" "build-fuzz/corpus/$h" "fuzz/corpus/$h"; then
    echo "fuzz_$h failed; input saved under build-fuzz/crashes/$h/"
    status=1
  fi
done
exit $status
