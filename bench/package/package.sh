#!/usr/bin/env bash
# The Debian package's figures: the time "make package" takes from a fresh
# clone of the committed tree (no compiler cache), the package's size, its
# dependencies and lintian's summary, each with the processor model.
#
# Usage: package.sh [JOBS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-$(nproc)}
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/clone"
cd "$work/clone"
start=$(date +%s%3N)
env -u CMAKE_CXX_COMPILER_LAUNCHER make package JOBS="$jobs" >"$work/make.log" 2>&1 ||
  { tail -n 30 "$work/make.log"; exit 1; }
end=$(date +%s%3N)
deb=$(ls build/calorimetry_*.deb)

echo "figure: make package from a fresh clone: $(((end - start) / 1000)) s with $jobs jobs" \
  "(load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)) (CPU: $cpu, $(nproc) cores)"
echo "figure: $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size" \
  "$(dpkg-deb -f "$deb" Installed-Size) KiB (CPU: $cpu)"
echo "figure: dependencies: $(dpkg-deb -f "$deb" Depends)"
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" 2>/dev/null >"$work/lintian.log" || true
  echo "figure: lintian: $(grep -c '^E:' "$work/lintian.log" || true) errors," \
    "$(grep -c '^W:' "$work/lintian.log" || true) warnings, $(grep -c '^I:' "$work/lintian.log" || true) infos"
fi
