#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test. Starts from a fresh Debian 12 machine:
# installs what is missing, configures, builds, runs CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh all

jobs=$(nproc)
build=${ZENTROVA_BUILD_DIR:-build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null

# Every reader of outside input fuzzed for a bounded time (clang, libFuzzer, both
# sanitizers); a crash or a broken promise fails the run. About 2.5 minutes on two cores.
#
# ZENTROVA_LONG_CHECKS=1 adds what the budget of this command does not hold (about 15
# minutes more on two cores, so a CI job of its own): the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, which needs a second full build, and the
# fuzz targets that drive the real windows.
if [ "${ZENTROVA_LONG_CHECKS:-0}" = 1 ]; then
    scripts/sanitize.sh
    fuzz/run.sh --all "${ZENTROVA_FUZZ_SECONDS:-15}"
else
    fuzz/run.sh "${ZENTROVA_FUZZ_SECONDS:-15}"
fi

# Reached only when every step above passed (set -e).
count=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
echo "tests: ${count} passed, 0 failed"
