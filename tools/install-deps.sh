#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the program and the tests need.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-qpa-plugins
  qt6-charts-dev libqt6opengl6-dev libqt6svg6-dev libgl-dev qt6-translations-l10n
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  python3 python3-dbf python3-dbfread python3-xlrd poppler-utils xvfb xauth
  libreoffice-calc-nogui
)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
