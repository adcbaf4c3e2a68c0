#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the monitor poll benchmark on a private X server, as the programs would run on a
# station: xcb platform, real windows: an idle span, then one with every CPU busy. Arguments
# go to monitor_poll_bench (--seconds N, --idle or --busy for one span).
# Figures come from an optimised build of its own (build-bench, or $ZENTROVA_BENCH_BUILD_DIR):
# the test command's build is unoptimised.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" all
build=${ZENTROVA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target monitor_poll_bench monitor_poll_minimal Dulcavel \
    garbage_soak >/dev/null
exec xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
    "$build/bench/monitor_poll_bench" "$@"
