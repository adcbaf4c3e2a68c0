#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the programs against the built-in sequencer emulator.
# Makes a station folder (default ./station), starts the emulator there as COM1 and starts
# the monitor in that folder. While it runs, start the setup tool on the same port, from
# another terminal, with:  scripts/demo.sh setup
# (it uses the emulator the monitor's run started, and borrows the port from the monitor)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=Dulcavel dir=monitor
[ "${1:-}" = setup ] && program=Vornex dir=setup

"$root/scripts/install-deps.sh" build
build=${ZENTROVA_BUILD_DIR:-$root/build}
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$(nproc)" --target Dulcavel Vornex zentrova-sim

station=${ZENTROVA_STATION:-$root/station}
mkdir -p "$station"
cp -f "$build"/sim/wav/*.wav "$station"/

if [ "$program" = Vornex ] && [ -L "$station/COM1" ] && [ -e "$station/COM1" ]; then
    # The monitor's run is going on: the setup tool joins its emulator.
    echo "Station folder: $station (the emulator already on COM1)."
else
    # A link left by a run that was killed would pass the wait below before the emulator
    # is up.
    rm -f "$station/COM1"
    "$build/sim/zentrova-sim" --link "$station/COM1" --scenario cycle &
    sim=$!
    trap 'kill $sim 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -L "$station/COM1" ] && break; sleep 0.1; done
    echo "Station folder: $station (emulator on COM1)."
fi

cd "$station"
if [ "$program" = Dulcavel ]; then
    echo "To try the setup tool on the same port while the monitor runs: $0 setup"
fi
"$build/$dir/$program" || true
