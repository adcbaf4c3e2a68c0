#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the sound cost benchmark from an optimised build of its own (build-bench, or
# $ZENTROVA_BENCH_BUILD_DIR): the test command's build is unoptimised. Arguments go to
# sound_cpu_bench (--seconds N, --monitor PATH to measure another build of the monitor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" all
build=${ZENTROVA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sound_cpu_bench Dulcavel >/dev/null
exec "$build/bench/sound_cpu_bench" "$@"
