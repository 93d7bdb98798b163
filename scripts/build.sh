#!/usr/bin/env bash
# Configures and builds the whole project into ${BUILD_DIR:-build}.
# ZELK_WERROR=ON makes warnings errors (CI sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
  -DZELK_WERROR="${ZELK_WERROR:-OFF}"
cmake --build "$build" -j"$(nproc)"
