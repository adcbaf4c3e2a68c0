#!/usr/bin/env bash
# Builds everything and runs every test. Starts from a fresh Debian 12 machine:
# installs what is missing, configures, builds, runs CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh all

jobs=$(nproc)
build=${ZENTROVA_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null
