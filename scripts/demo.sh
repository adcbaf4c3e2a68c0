#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the programs against the built-in sequencer emulator.
# Makes a station folder (default ./station), starts the emulator there as COM1 and starts
# the monitor in that folder. Close the monitor, then start the setup tool on the same
# port with:  scripts/demo.sh setup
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

# A link left by a run that was killed would pass the wait below before the emulator is up.
rm -f "$station/COM1"
"$build/sim/zentrova-sim" --link "$station/COM1" --scenario cycle &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -L "$station/COM1" ] && break; sleep 0.1; done

cd "$station"
echo "Station folder: $station (emulator on COM1)."
"$build/$dir/$program" || true
if [ "$program" = Dulcavel ]; then
    echo "To try the setup tool on the same port: $0 setup"
fi
