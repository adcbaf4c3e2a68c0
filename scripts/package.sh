#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of the station software, zentrova_<version>_<arch>.deb, from
# this tree: installs what is missing, then builds it in its own folder (default build-deb,
# or $ZENTROVA_PACKAGE_BUILD_DIR) with scripts/build-package.sh.
# Prints the package's path; install it with  sudo apt install ./build-deb/zentrova_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The package step needs dpkg-shlibdeps and file besides the build tools.
"$root/scripts/install-deps.sh" all

exec "$root/scripts/build-package.sh" "${ZENTROVA_PACKAGE_BUILD_DIR:-$root/build-deb}"
