#!/usr/bin/env bash
# Installs what is missing, builds Talvoris with its tests and runs every test.
# Needs no display and no session bus: the tests that need an X server or a
# D-Bus session start their own. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

JOBS="$(nproc)"
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tests -j"$JOBS"
ctest --test-dir build-tests --output-on-failure -j"$JOBS" --timeout 600
