#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the project needs that are not there yet.
#   install-deps.sh [build|test|all]   (default: all)
# Runs apt-get only when something is missing, through sudo when not root.
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins
            libgl-dev libasound2-dev libasound2-plugins libsndfile1-dev libpulse-dev fonts-liberation2 scdoc
            qt6-serialport-dev libmosquitto-dev)
test_pkgs=(xvfb xauth x11-utils imagemagick pulseaudio pulseaudio-utils sox util-linux
           clang libclang-rt-14-dev desktop-file-utils appstream dpkg-dev file
           libglib2.0-bin xdotool shared-mime-info libxml2-utils dbus-daemon lintian
           man-db mosquitto mosquitto-clients openssl systemd)

case "${1:-all}" in
    build) wanted=("${build_pkgs[@]}") ;;
    test | all) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
    *) echo "usage: $0 [build|test|all]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
