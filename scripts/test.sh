#!/usr/bin/env bash
# Runs every test of the normal build, then builds the sanitizer variant and runs
# its tests too. Exits non-zero when any test fails.
set -euo pipefail
build=${1:-build}
asan=${2:-build-asan}
jobs=${3:-$(nproc)}

export QT_QPA_PLATFORM=offscreen

echo "== tests =="
(cd "$build" && ctest --output-on-failure -j "$jobs")

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCALORIMETRY_SANITIZE=ON -DCALORIMETRY_BENCH=OFF
cmake --build "$asan" -j "$jobs"
# Qt and the X libraries keep allocations until exit; leak checking only
# reports their caches, so it stays off.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
(cd "$asan" && ctest --output-on-failure -j "$jobs")
