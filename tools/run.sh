#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program and starts it. With no press
# connected it reads the simulated demo press (KLV_FTDI=sim); set KLV_FTDI=serial for a real one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target klv
export KLV_FTDI="${KLV_FTDI:-sim}"
exec ./build/app/klv "$@"
