#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the MQTT publication benchmark on a private X server, as the programs would run on a
# station: xcb platform, real windows. Arguments go to mqtt_publication_bench (--seconds N).
# Figures come from an optimised build of its own (build-bench, or $ZENTROVA_BENCH_BUILD_DIR):
# the test command's build is unoptimised.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" all
build=${ZENTROVA_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mqtt_publication_bench Dulcavel >/dev/null
exec xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
    "$build/bench/mqtt_publication_bench" "$@"
