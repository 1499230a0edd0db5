#!/usr/bin/env bash
# Runs the benchmarks and prints their figures beside the goals.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
for b in bench-numerics bench-week bench-chart bench-heating bench-journal bench-soak bench-results; do
  if [ -x "$build/$b" ]; then
    echo "== $b =="
    "$build/$b"
  fi
done
if [ -x "$build/calorimetry-analyze" ]; then
  echo "== a week of records loaded and fitted, beside numpy.loadtxt =="
  bash bench/files/load.sh "$build"
fi
echo "== the program with the simulator =="
bash bench/program/idle.sh "$build/calorimetry" "$build/calorimetry-sim" 60
if [ -x "$build/bench-linkstall" ]; then
  echo "== the window with a silent, a vanished and a returning instrument =="
  "$build/bench-linkstall" "$build/calorimetry-sim" 60 5
fi
if [ -x "$build/bench-linkowner" ]; then
  echo "== start-up search, a restarted instrument, a 30-s close of a lost port =="
  "$build/bench-linkowner" "$build/calorimetry-sim" 5 30
fi
