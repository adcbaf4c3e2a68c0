#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures the working build that the demo, the screenshots and the test command share.
#   configure.sh BUILD_DIR
# Unoptimised and without debug information: the programs do little work, and this build
# compiles about a third faster on a two-core machine. The package (package.sh) and the
# benchmarks make optimised builds of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 >/dev/null
