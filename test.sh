#!/usr/bin/env bash
# Sets up what is missing, builds, then runs every suite: lint and type checks, native tests
# under ASan + UBSan, client unit tests, browser and desktop end-to-end tests.
# Every suite writes JUnit XML under build/test-results/; the last line sums them:
#   N passed, N failed
set -uo pipefail
cd "$(dirname "$0")"
root=$(pwd)
results=$root/build/test-results

./scripts/install-deps.sh || { echo "Set-up failed."; echo "0 passed, 1 failed"; exit 1; }
if ! ./scripts/build.sh --asan; then
  echo "Build failed."
  echo "0 passed, 1 failed"
  exit 1
fi

rm -rf "$results" build-asan/test-results
mkdir -p "$results/steps" build-asan/test-results

# step NAME CMD...: one check counted as one test case.
step() {
  local name=$1; shift
  local log=$results/steps/$name.log
  echo "== $name"
  if "$@" >"$log" 2>&1; then
    printf '<testsuite name="checks"><testcase classname="checks" name="%s"/></testsuite>\n' "$name" >"$results/steps/$name.xml"
  else
    tail -n 40 "$log"
    printf '<testsuite name="checks"><testcase classname="checks" name="%s"><failure message="see %s"/></testcase></testsuite>\n' \
      "$name" "$log" >"$results/steps/$name.xml"
  fi
}

# Lint and type checks.
step clang-format scripts/check-format.sh
step clang-tidy scripts/check-tidy.sh
step eslint npx eslint --max-warnings=0 .
step prettier npx prettier --check .
step vue-tsc npx vue-tsc --noEmit -p tsconfig.json

# Native tests (sanitizer build). A test binary that dies before writing its XML still counts as failed.
echo "== native tests"
ctest --test-dir build-asan --output-on-failure -j 2 --output-junit "$results/steps/ctest.junit" >"$results/steps/ctest.log" 2>&1
if [ $? -ne 0 ]; then
  tail -n 80 "$results/steps/ctest.log"
  for t in $(ctest --test-dir build-asan -N | sed -n 's/^ *Test *#[0-9]*: //p'); do
    if [ ! -s "build-asan/test-results/$t.xml" ]; then
      printf '<testsuite name="native"><testcase classname="native" name="%s (did not finish)"><failure/></testcase></testsuite>\n' "$t" >"$results/steps/native-$t.xml"
    fi
  done
fi
rm -f "$results/steps/ctest.junit"
cp build-asan/test-results/*.xml "$results/" 2>/dev/null || true

# Fuzzing: each harness for 30 s from its committed seeds (clang build in build-fuzz/).
for harness in bridge_call store_query update_manifest server_request; do
  step "fuzz-$harness" scripts/fuzz.sh 30 "$harness"
done

# Client unit tests.
echo "== client unit tests"
npx vitest run --config client/vitest.config.ts --reporter=default --reporter=junit \
  --outputFile.junit="$results/client-unit.xml" >"$results/steps/client-unit.log" 2>&1 ||
  tail -n 80 "$results/steps/client-unit.log"

# End-to-end suites; each starts the services it needs and stops them after.
for suite in browser desktop; do
  [ -f "tests/e2e/$suite/vitest.config.ts" ] || continue
  echo "== $suite end-to-end tests"
  npx vitest run --config "tests/e2e/$suite/vitest.config.ts" --reporter=default --reporter=junit \
    --outputFile.junit="$results/e2e-$suite.xml" >"$results/steps/e2e-$suite.log" 2>&1 ||
    tail -n 80 "$results/steps/e2e-$suite.log"
  [ -s "$results/e2e-$suite.xml" ] ||
    printf '<testsuite name="e2e"><testcase classname="e2e" name="%s suite (did not finish)"><failure/></testcase></testsuite>\n' "$suite" >"$results/steps/e2e-$suite.xml"
done

node scripts/summarize-results.mjs "$results"
