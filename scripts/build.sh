#!/usr/bin/env bash
# Builds the client and the native products. Incremental: the client is rebuilt only when its
# sources change, and Ninja rebuilds only what changed.
#   scripts/build.sh          release build in build/ (products in build/bin/)
#   scripts/build.sh --asan   also the sanitizer build in build-asan/ for the native tests
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Let ccache share results between clones of the repository (paths are made relative to it).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

# Client: hash everything the bundle depends on; rebuild when the hash moves.
hash=$( (find client -path client/dist -prune -o -type f ! -name '*.test.ts' -print0 | sort -z | xargs -0 sha256sum;
         sha256sum package-lock.json tsconfig.json;
         env | grep -E '^(API_BASE_URL|HEALTH_URL|WORKSPACE_TABS|VENDOR_SITE_URL)=' || true) | sha256sum | cut -d' ' -f1)
if [ ! -f client/dist/.build-hash ] || [ "$(cat client/dist/.build-hash)" != "$hash" ]; then
  echo "Building the client"
  npx vite build --config client/vite.config.ts --logLevel warn
  echo "$hash" >client/dist/.build-hash
fi

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

BUILD_DIR=${TULVAR_BUILD_DIR:-build}
configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTULVAR_BUILD_HOST=ON -DTULVAR_BUILD_BENCH=ON
echo "Building native products"
cmake --build "$BUILD_DIR" -j "$jobs"

if [ "${1:-}" = "--asan" ]; then
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTULVAR_SANITIZE=ON -DTULVAR_BUILD_HOST=ON -DTULVAR_BUILD_BENCH=OFF
  echo "Building the sanitizer configuration"
  cmake --build build-asan -j "$jobs"
fi
