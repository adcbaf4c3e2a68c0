#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test in it. A sanitizer report in any test ends that test with a failure.
#   scripts/sanitize.sh            (build dir: build-asan, or ZENTROVA_ASAN_BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
build=${ZENTROVA_ASAN_BUILD_DIR:-build-asan}

# -O1 keeps the instrumented tests quick while the reports still point at the line.
cmake -S . -B "$build" -DZENTROVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"

# Leaks are reported too, except those inside the system's own libraries (fontconfig,
# the GL and X stacks hold caches for the life of the process by design).
suppressions="$(cd "$build" && pwd)/lsan.supp"
printf '%s\n' 'leak:libfontconfig' 'leak:libdbus' 'leak:libglib' 'leak:libEGL' \
    'leak:libGLX' 'leak:libX11' 'leak:libxcb' 'leak:libasound' >"$suppressions"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The package test builds a release package of its own, without the sanitizers: the first
# run has checked it already.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE install </dev/null
