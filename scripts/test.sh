#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test; then builds
# the unit tests under AddressSanitizer + UBSan and runs them (skip with NO_SANITIZE=1).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh tests
BUILD_DIR=build ./scripts/build.sh -DVEXLOR_WERROR=ON
(cd build && ctest --output-on-failure -j 2 --timeout 600)
if [ "${NO_SANITIZE:-0}" != 1 ]; then
  BUILD_DIR=build-asan ./scripts/build.sh -DVEXLOR_WERROR=ON -DVEXLOR_SANITIZE=ON \
    -DVEXLOR_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j 2 -L unit --timeout 900)
fi
