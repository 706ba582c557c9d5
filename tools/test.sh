#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs all tests twice: first the
# whole suite, windows, grid, reports and .xls writer included (offscreen), built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the normal build's suite (its CTest
# summary is the last thing printed); between them it builds the fuzz target with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

# A sanitizer report of any kind fails its test: UBSan stops at the first error (the build
# sets -fno-sanitize-recover), ASan and LeakSanitizer always do. Nothing needs suppressing
# (the desktop test runs its X11 probe without the leak check itself).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLV_SANITIZE=ON -DKLV_WITH_GUI=ON -DKLV_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan &&
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" --output-on-failure)

# The fuzz target, so that it keeps building: clang, every library it links instrumented,
# only the target itself built (its libraries are Qt-free), then a few seconds of fuzzing.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKLV_FUZZ=ON -DKLV_WITH_GUI=OFF -DKLV_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target dbffuzz
fuzz_corpus=$(mktemp -d)
build-fuzz/tools/dbffuzz/dbffuzz -max_total_time=5 -max_len=4096 "$fuzz_corpus"
rm -rf "$fuzz_corpus"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure
