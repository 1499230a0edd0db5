#!/usr/bin/env bash
# Builds and runs the fuzz targets of the readers (tests/fuzz) with clang-14
# and libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz.sh build DIR               configure and build the targets in DIR
#   fuzz.sh run DIR NAME SECONDS    run one target for SECONDS
#   fuzz.sh all DIR SECONDS         build, run every target, print the figures
#
# Exits 77 when clang-14 or libFuzzer is missing (the test run counts that as
# skipped), non-zero on a finding: the input that failed is kept in
# DIR/findings, and the run's log in DIR/logs.
set -euo pipefail

targets=(instrument reply comusb measfile paramfile)
src=$(cd "$(dirname "$0")/.." && pwd)
cxx=${FUZZ_CXX:-clang++-14}

have_toolchain() {
  command -v "$cxx" >/dev/null 2>&1 || { echo "skipped: $cxx is not installed (scripts/setup.sh installs clang-14)"; return 1; }
  local runtime
  runtime="$("$cxx" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
  [ -f "$runtime" ] || { echo "skipped: libFuzzer is not installed (scripts/setup.sh installs libclang-rt-14-dev)"; return 1; }
}

build() {
  local dir=$1
  have_toolchain || exit 77
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$src" -B "$dir" -DCALORIMETRY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" -- --no-print-directory >/dev/null
}

# Longest input of each target. A reply is at most a block or a drain of 100
# lines (50 characters each after framing, far fewer in practice), the file
# target's capacities are small, and the parameter file's first text is cut
# after 4096 characters: longer inputs only slow the run down.
max_len() {
  case $1 in
    instrument | reply | comusb) echo 1024 ;;
    measfile) echo 2048 ;;
    *) echo 8192 ;;
  esac
}

cpu_model() {
  grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'
}

# Runs one target; prints "NAME EXECS SECONDS".
run() {
  local dir=$1 name=$2 seconds=$3
  have_toolchain >&2 || exit 77
  local bin="$dir/tests/fuzz/${name}_fuzz"
  [ -x "$bin" ] || { echo "$bin is not built: run '$0 build $dir' first" >&2; exit 1; }
  # New inputs go to a corpus of the build; the checked-in seeds stay as they are.
  mkdir -p "$dir/corpus/$name" "$dir/findings" "$dir/logs"
  local log="$dir/logs/$name.log"
  if ! "$bin" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name-" "$dir/corpus/$name" "$src/tests/fuzz/corpus/$name" \
    >"$log" 2>&1; then
    echo "FINDING in $name (input kept in $dir/findings):" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$name ${execs:-0} $seconds"
}

case "${1:-}" in
  build)
    build "$2"
    ;;
  run)
    run "$2" "$3" "$4"
    ;;
  all)
    dir=$2
    seconds=$3
    build "$dir"
    echo "== fuzzing each target for $seconds s, no finding allowed =="
    total=0
    printf '%-12s %14s %10s\n' target executions 'execs/s'
    for name in "${targets[@]}"; do
      line=$(run "$dir" "$name" "$seconds")
      read -r n execs secs <<<"$line"
      total=$((total + execs))
      printf '%-12s %14d %10d\n' "$n" "$execs" $((execs / secs))
    done
    printf '%-12s %14d\n' total "$total"
    echo "goal: at least 10000000 executions per target; CPU: $(cpu_model), $(nproc) cores;" \
      "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
