#!/usr/bin/env bash
# Builds what the main job runs and runs it: the loader bringing a program
# folder up to date from the engine server and starting the main program.
# Only the three programs and their libraries are built here (with the local
# table driver that zor-engine loads for its transactions); scripts/test.sh
# builds the rest (the test programs, the example client and the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null

echo "== building zor-engine, zorloader and zor-sample-main in build/release"
# Ninja reports a step when it ends, and one batch of sources can take minutes:
# away from a terminal a line every 30 s says that the build goes on.
SECONDS=0
ticker=""
if [ ! -t 1 ]; then
  ( while sleep 30; do echo "   still building ($SECONDS s)"; done ) &
  ticker=$!
  trap 'kill "$ticker" 2>/dev/null || true' EXIT
fi
NINJA_STATUS="[%f/%t %es] " cmake --build build/release -j "$(nproc)" --target zor-engine zorloader zor-sample-main
if [ -n "$ticker" ]; then kill "$ticker" 2>/dev/null || true; wait "$ticker" 2>/dev/null || true; trap - EXIT; fi
echo "== built in $SECONDS s"
echo
exec bash scripts/loader-demo.sh build/release
