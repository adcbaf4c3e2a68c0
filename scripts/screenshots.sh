#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the README's pictures, docs/dulcavel.png and docs/vornex.png: builds the programs,
# then starts each on a virtual X screen (Xvfb) in a station folder with the emulator as
# COM1, waits for its window and captures the screen, trimmed to what is drawn.
#   scripts/screenshots.sh [SCENARIO]    (emulator scenario, default fault: TX, OUT-3 failed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scenario=${1:-fault}

"$root/scripts/install-deps.sh" all
build=${ZENTROVA_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$(nproc)" --target Dulcavel Vornex zentrova-sim

work=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-shots.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and tells its number on descriptor 3. A black root
# (-br) lets the capture be trimmed to the windows.
Xvfb -displayfd 3 -screen 0 1280x800x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=("$!")
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Windows mapped on the screen other than the root, with their sizes.
mapped_windows() {
    xwininfo -root -children 2>/dev/null | grep -E '^ +0x[0-9a-f]+ ' | grep -v '1x1+' || true
}

# Brings the setup tool's first page, its output settings, in front of the About page it
# starts on: a click on the first tab, at the window's top left.
first_page() {
    local window
    window=$(mapped_windows | awk 'NR == 1 { print $1 }')
    xdotool mousemove --window "$window" 50 15 click 1
}

shoot() {
    local program=$1 dir=$2 picture=$3 settle=$4 prepare=${5:-}
    local station=$work/$program
    mkdir -p "$station"
    # The monitor's options: top left, COM1, a station's banner, and silent, so a fault
    # scenario makes no noise on a machine with speakers.
    printf '%s\r\n' 0 0 1 "K1ZEN Field Station" False False 5 >"$station/Dulcavel.cfg"
    "$build/sim/zentrova-sim" --link "$station/COM1" --scenario "$scenario" \
        >"$work/sim-$program.log" 2>&1 &
    local sim=$!
    pids+=("$sim")
    for _ in $(seq 100); do
        [ -L "$station/COM1" ] && break
        sleep 0.1
    done
    [ -L "$station/COM1" ] || { cat "$work/sim-$program.log" >&2; exit 1; }

    (cd "$station" && exec "$build/$dir/$program") >"$work/$program.log" 2>&1 &
    local app=$!
    pids+=("$app")
    for _ in $(seq 150); do
        [ -n "$(mapped_windows)" ] && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$(mapped_windows)" ]; then
        cat "$work/$program.log" >&2
        echo "$program showed no window" >&2
        exit 1
    fi
    # Time for the first paint, and for the monitor a few polls to show the box's state.
    sleep "$settle"
    if [ -n "$prepare" ]; then
        "$prepare"
        sleep 1
    fi
    if ! kill -0 "$app" 2>/dev/null; then
        cat "$work/$program.log" >&2
        echo "$program ended" >&2
        exit 1
    fi

    import -window root -trim +repage "$work/shot.png"
    mv "$work/shot.png" "$root/docs/$picture"
    echo "docs/$picture: $(file -b "$root/docs/$picture")"

    kill "$app" "$sim" 2>/dev/null || true
    wait "$app" "$sim" 2>/dev/null || true
    for _ in $(seq 50); do
        [ -z "$(mapped_windows)" ] && break
        sleep 0.1
    done
}

mkdir -p "$root/docs"
shoot Dulcavel monitor dulcavel.png 3
shoot Vornex setup vornex.png 2 first_page
