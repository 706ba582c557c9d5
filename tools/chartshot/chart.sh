#!/usr/bin/env bash
# Shows the chart window in mode 2 on a sample row under Xvfb and saves chart-mode2.png,
# chart-print.png (the chart on a landscape A4 page as printed) and export.png into the
# folder given (default <build>/screenshots). Usage: tools/chartshot/chart.sh [build-dir] [out-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
out="${2:-$build/screenshots}"
# A folder named with a leading "-" is not an option, to mkdir and ls nor to Qt.
case "$out" in -*) out="./$out" ;; esac
. tools/shot-common.sh
prepare_shot_program klv_chartshot tools/chartshot/klv_chartshot
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 \
  "$build/tools/chartshot/klv_chartshot" "$out"
ls -l "$out"/chart-mode2.png "$out"/chart-print.png "$out"/export.png
