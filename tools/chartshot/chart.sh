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
# Bring the program up to date when the build folder is ours: writable and configured from
# this source tree. A read-only build folder, another user's, or one made from another
# checkout is used as it is, when it holds the program.
source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null; }
if [ -w "$build" ] && [ -w "$build/build.ninja" ] && [ "$(source_of "$build")" = "$(pwd -P)" ]; then
  cmake --build "$build" --target klv_chartshot
elif [ -x "$build/tools/chartshot/klv_chartshot" ]; then
  echo "$0: using the program already built in $build" >&2
else
  echo "$0: $build holds no klv_chartshot, and it is not a build folder of this tree to build in" >&2
  exit 1
fi
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 \
  "$build/tools/chartshot/klv_chartshot" "$out"
ls -l "$out"/chart-mode2.png "$out"/chart-print.png "$out"/export.png
