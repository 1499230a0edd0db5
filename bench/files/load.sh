#!/usr/bin/env bash
# A week of records at one a second (604 800 records, 43 MB) read and fitted
# by calorimetry-analyze, beside numpy.loadtxt reading the same file, both as
# whole processes, best of five each, in the same run.
# Goal: the tool in at most 0.25 x numpy.loadtxt's time.
#   bench/files/load.sh BUILD_DIR [RECORDS]
set -euo pipefail
build=${1:-build}
records=${2:-604800}
tool="$build/calorimetry-analyze"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/week.dat"
# A Python with numpy: the one on the PATH, or the system's.
py=python3
"$py" -c 'import numpy' 2>/dev/null || py=/usr/bin/python3

"$py" - "$file" "$records" <<'PY'
import math, random, sys
random.seed(1)
n = int(sys.argv[2])
with open(sys.argv[1], "w") as f:
    f.write("Time                T            T_out           T_c          U_out\n")
    for i in range(1, n + 1):
        t = float(i)
        temp = 26 + 3 * math.exp(-t / 200000) + random.gauss(0, 0.01)
        f.write("%14.6f%14.6f%14.6f%14.6f%14.6f\n" % (t, temp, 21 + random.gauss(0, 0.01), 30.0, 1.5))
PY

best() {  # best wall time in seconds of five runs of the command
  local b= t s e
  for _ in 1 2 3 4 5; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

last=$((records - 100))
numpy=$(best "$py" -c 'import numpy, sys; numpy.loadtxt(sys.argv[1], skiprows=1)' "$file")
ours=$(best "$tool" --resistance 10 --lin 100 "$last" "$file")
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
bytes=$(stat -c %s "$file")
echo "processor: $cpu ($(nproc) cores)"
echo "file: $records records, $bytes bytes"
printf 'numpy.loadtxt (whole process, best of 5): %.3f s\n' "$numpy"
printf 'calorimetry-analyze --lin 100 %s (whole process, best of 5): %.3f s\n' "$last" "$ours"
"$py" -c "import sys; r=float(sys.argv[1])/float(sys.argv[2]); print('ratio %.3f x numpy, goal <= 0.25: %s' % (r, 'met' if r <= 0.25 else 'NOT met'))" "$ours" "$numpy"
"$tool" --resistance 10 --lin 100 "$last" "$file" 2>&1 | grep -iE 'records|left out|warning' | head -3 || true
