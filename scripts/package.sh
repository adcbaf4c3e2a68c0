#!/usr/bin/env bash
# Builds the Debian package of the station software, zentrova_<version>_<arch>.deb, from
# this tree: installs what is missing, configures a release build for /usr in its own
# folder (default build-deb, or $ZENTROVA_PACKAGE_BUILD_DIR), builds it and runs cpack.
# Prints the package's path; install it with  sudo apt install ./build-deb/zentrova_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The package step needs dpkg-shlibdeps and file besides the build tools.
"$root/scripts/install-deps.sh" all

build=${ZENTROVA_PACKAGE_BUILD_DIR:-$root/build-deb}
# /usr, not the default /usr/local: a Debian package installs there, and the monitor's
# sound folder is compiled in from this prefix.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/zentrova_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build"

debs=("$build"/zentrova_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
echo "${debs[0]}"
