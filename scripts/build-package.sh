#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package zentrova_<version>_<arch>.deb in BUILD_DIR: a release build for
# /usr (with Debian's hardening flags, see CMakeLists.txt) and cpack. Needs the build
# packages installed (scripts/install-deps.sh build); prints the package's path.
#   build-package.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR}

# /usr, not the default /usr/local: a Debian package installs there, and the monitor's
# sound folder is compiled in from this prefix.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/zentrova_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" >/dev/null

debs=("$build"/zentrova_*.deb)
[ -f "${debs[0]}" ] || { echo "build-package.sh: cpack made no package" >&2; exit 1; }
echo "${debs[0]}"
