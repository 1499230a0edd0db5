#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing, packaging and the
# demo need, but only those that are missing. Runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  qt6-base-dev libqt6opengl6-dev libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth x11-apps xdotool imagemagick
  poppler-utils
  python3 python3-numpy python3-scipy
  fonts-dejavu-core
  dpkg-dev lintian desktop-file-utils man-db bsdextrautils file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
