#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the program and the tests need.
# When all of them are installed it does nothing else: no root, no network, no package lock,
# so a user without sudo can run tools/run.sh and tools/test.sh. When some are missing it
# installs just those, as root or through sudo, waiting for the package lock while another
# package tool (the automatic updates, say) holds it; without either it names what is missing.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-qpa-plugins
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev qt6-translations-l10n
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  python3 python3-dbf python3-dbfread python3-xlrd poppler-utils xvfb xauth openbox libxcb1-dev gdal-bin
  libreoffice-calc-nogui
)
# Every name above is a real package, not one that only another package provides: the
# package database knows a virtual name as never installed, which would make every run install.
# libclang-rt-14-dev (the fuzzer and sanitizer runtimes of clang) is only recommended by
# clang, and recommended packages are not installed.
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

if [ "$(id -u)" = 0 ]; then
  AS_ROOT=()
elif command -v sudo >/dev/null 2>&1; then
  AS_ROOT=(sudo)
else
  echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
  echo "install-deps.sh: installing them needs root; as root, run: bash tools/install-deps.sh" >&2
  exit 1
fi
echo "install-deps.sh: installing ${missing[*]}" >&2
# Wait up to 10 minutes for the package lock instead of failing at once.
apt_get() {
  "${AS_ROOT[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 "$@"
}
if ! apt_get update -q || ! apt_get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "install-deps.sh: could not install ${missing[*]}" >&2
  exit 1
fi
