#!/usr/bin/env bash
# Builds everything and runs every test: a normal build (benchmarks built, not run;
# its tests run twice), the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the runtime's, the OS layer's, the table
# drivers', the client library's and the engine sessions' tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# ctest marks a test that GoogleTest skipped as "Skipped" without its reason:
# each run is followed by the list of skipped tests and their reasons.
ctest() {
  command ctest "$@"
  local a prev="" dir=.
  for a in "$@"; do
    if [ "$prev" = --test-dir ]; then dir=$a; fi
    prev=$a
  done
  bash scripts/skipped-tests.sh "$dir"
}

echo "== normal build and tests"
build build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
# Twice in a row: a fault that shows in one run of two fails here instead of landing.
ctest --test-dir build/release -j "$jobs" --timeout 900 --repeat until-fail:2

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" -DZOR_SANITIZE=ON
ctest --test-dir build/asan -j "$jobs" --timeout 1800

echo "== runtime, OS layer, table driver, client library and engine session tests under ThreadSanitizer"
build build/tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" -DZOR_TSAN=ON
ctest --test-dir build/tsan -j "$jobs" --timeout 900

echo "== all tests passed"
