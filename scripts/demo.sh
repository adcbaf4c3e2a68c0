#!/usr/bin/env bash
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
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target Dulcavel Vornex zentrova-sim

station=${ZENTROVA_STATION:-$root/station}
mkdir -p "$station"
cp -f "$build"/sim/wav/*.wav "$station"/

"$build/sim/zentrova-sim" --link "$station/COM1" --scenario cycle &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -L "$station/COM1" ] && break; sleep 0.1; done

cd "$station"
echo "Station folder: $station (emulator on COM1)."
"$build/$dir/$program" || true
[ "$program" = Dulcavel ] && echo "To try the setup tool on the same port: $0 setup"
