#!/usr/bin/env bash
# clang-tidy over our own C++ sources, with the build's compile commands. The fuzzing harnesses
# (fuzz/) are compiled only by the clang fuzzing build, so they have no entry there.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files -co --exclude-standard -- '*.cpp' | grep -v -e '^bench/' -e '^fuzz/' || true)
[ -n "$files" ] || exit 0
# run-clang-tidy runs the files in parallel and exits non-zero on any finding (WarningsAsErrors).
echo "$files" | xargs -r -P "$(nproc)" -n 4 clang-tidy -p build --quiet
