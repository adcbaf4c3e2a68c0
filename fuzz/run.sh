#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for a bounded time from its seed corpus.
#   fuzz/run.sh [--all] [seconds per target]  (default 25; ZENTROVA_FUZZ_SECONDS also works)
# Without --all only the targets on the pure units run; --all adds the two that drive the
# real windows (the settings load, the monitor's poll tick), which need the widget
# libraries built with the sanitizers too: a few minutes more of building on two cores.
# Env: ZENTROVA_FUZZ_BUILD_DIR (default build-fuzz), ZENTROVA_FUZZ_JOBS (targets at a time,
# default 2). A crash, a sanitizer report or a broken promise fails the run; the input that
# did it is kept in <build>/artifacts/<target>/ and its report in <build>/logs/.
# The seed corpus in the tree is read, never written: new inputs go to <build>/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

all=0
if [ "${1:-}" = --all ]; then
    all=1
    shift
fi
seconds=${1:-${ZENTROVA_FUZZ_SECONDS:-25}}
build=${ZENTROVA_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${ZENTROVA_FUZZ_JOBS:-2}

# Target name, seed corpus folder.
targets=(
    "fuzz_status_report status_report"
    "fuzz_hex_to_bit_string hex_to_bit_string"
    "fuzz_settings_answer settings_answer"
    "fuzz_answer_carries_image answer_carries_image"
    "fuzz_options_file options_file"
    "fuzz_station_ini station_ini"
    "fuzz_event_log event_log"
    "fuzz_mqtt_payloads mqtt_payloads"
    "fuzz_settings_file settings_file"
)
if [ "$all" = 1 ]; then
    targets+=("fuzz_settings_load settings_answer" "fuzz_poll_tick poll_tick")
fi

mkdir -p "$build/logs"
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
if ! { cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j "$(nproc)" --target "${names[@]}"; } >"$build/logs/build.log" 2>&1
then
    echo "fuzz: the targets did not build:" >&2
    tail -40 "$build/logs/build.log" >&2
    exit 1
fi

# Qt's own lazy allocations are not ours to answer for; everything else ASan finds is.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

run_one() {
    local name=$1 seeds=$2
    local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/"
    mkdir -p "$corpus" "$artifacts"
    if "$build/$name" "$corpus" "fuzz/corpus/$seeds" -max_total_time="$seconds" \
        -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" >"$build/logs/$name.log" 2>&1; then
        echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "$build/logs/$name.log" | grep -o '[0-9]*$') runs in ${seconds}s)"
        return 0
    fi
    echo "fuzz: $name FAILED; input kept in $artifacts, report:" >&2
    grep -v '^#' "$build/logs/$name.log" | tail -40 >&2
    return 1
}

failed=0
pids=()
labels=()
for entry in "${targets[@]}"; do
    read -r name seeds <<<"$entry"
    run_one "$name" "$seeds" &
    pids+=($!)
    labels+=("$name")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
        labels=("${labels[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
