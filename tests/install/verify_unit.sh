#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The monitor's user service as systemd reads it: `systemd-analyze verify` on the unit the
# build made, with its program pointed at the one just built and its manual page where man
# finds it, so that everything the unit names is checked as on an installed machine.
#   verify_unit.sh UNIT DULCAVEL MAN-PAGE-GZ
set -euo pipefail
unit=${1:?usage: $0 UNIT DULCAVEL MAN-PAGE-GZ}
program=${2:?}
page=${3:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1"
cp "$page" "$scratch/man/man1/"
grep -q '^ExecStart=/[^ ]*/Dulcavel --headless --home-station$' "$unit" ||
    { echo "FAIL: $unit does not start Dulcavel --headless --home-station"; exit 1; }
sed "s|^ExecStart=/[^ ]*/Dulcavel |ExecStart=$program |" "$unit" >"$scratch/dulcavel.service"
out=$(MANPATH=$scratch/man SYSTEMD_LOG_LEVEL=notice systemd-analyze verify \
      "$scratch/dulcavel.service" 2>&1) || { echo "FAIL: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: systemd-analyze verify says: $out"; exit 1; }
echo "dulcavel.service verifies clean"
