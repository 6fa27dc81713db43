#!/usr/bin/env bash
# Builds the system and runs its main job: the loader bringing a program folder
# up to date from the engine server and starting the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build/release -j "$(nproc)"
exec bash scripts/loader-demo.sh build/release
