#!/usr/bin/env bash
# Runs the monitor poll benchmark on a private X server, as the programs would run on a
# station: xcb platform, real windows. Arguments go to monitor_poll_bench (--seconds N).
set -euo pipefail
build=${ZENTROVA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
exec xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
    "$build/bench/monitor_poll_bench" "$@"
