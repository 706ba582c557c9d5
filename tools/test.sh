#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs all tests:
# the Qt-free layers once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the whole suite (its CTest summary is the last thing printed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLV_SANITIZE=ON -DKLV_WITH_GUI=OFF -DKLV_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --output-on-failure)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure
