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

# Every reader of outside input fuzzed for a bounded time (clang, libFuzzer, both
# sanitizers); a crash or a broken promise fails the run. About 3 minutes on two cores.
fuzz/run.sh "${ZENTROVA_FUZZ_SECONDS:-15}"

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer. It needs
# a second full build, about 10 minutes on two cores, which the budget of this command does
# not hold: CI runs it as a step of its own, or here with ZENTROVA_SANITIZE_SUITE=1.
if [ "${ZENTROVA_SANITIZE_SUITE:-0}" = 1 ]; then
    scripts/sanitize.sh
fi
