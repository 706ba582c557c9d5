#!/usr/bin/env bash
# Starts the windows under Xvfb, opens a sample archive and saves screenshots of the main
# window on both tabs, of the about box and of the splash into the folder given (default
# build/screenshots). Usage: tools/screenshots/take.sh [build-dir] [out-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
out="${2:-$build/screenshots}"
# A folder named with a leading "-" is not an option, to mkdir and ls nor to Qt.
case "$out" in -*) out="./$out" ;; esac
. tools/shot-common.sh
prepare_shot_program klv_screenshots tools/screenshots/klv_screenshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 \
  "$build/tools/screenshots/klv_screenshots" "$out"
ls -l "$out"
