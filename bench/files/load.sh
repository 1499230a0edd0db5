#!/usr/bin/env bash
# A week of records at one a second (604 800 records, 43 MB) read and fitted
# by calorimetry-analyze, beside numpy.loadtxt reading the same file, both as
# whole processes, best of five each, in the same run.
# Goal: the tool in at most 0.25 x numpy.loadtxt's time.
#   bench/files/load.sh BUILD_DIR [RECORDS [LAST_MARKER]]
set -euo pipefail
build=${1:-build}
records=${2:-604800}
last=${3:-}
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

best() {  # best wall time and best CPU time (user + system), s, of five runs
  local bw= bc= w c
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1 || true
    read -r w u k < <(tail -1 "$work/time")
    c=$(echo "$u + $k" | bc)
    if [ -z "$bw" ] || [ "$(echo "$w < $bw" | bc)" = 1 ]; then bw=$w; fi
    if [ -z "$bc" ] || [ "$(echo "$c < $bc" | bc)" = 1 ]; then bc=$c; fi
  done
  echo "$bw $bc"
}

last=${last:-$((records - 100))}
read -r numpy numpyCpu < <(best "$py" -c 'import numpy, sys; numpy.loadtxt(sys.argv[1], skiprows=1)' "$file")
read -r ours oursCpu < <(best "$tool" --resistance 10 --lin 100 "$last" "$file")
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
bytes=$(stat -c %s "$file")
echo "processor: $cpu ($(nproc) cores)"
echo "file: $records records, $bytes bytes"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'numpy.loadtxt (whole process, best of 5): %.3f s wall, %.3f s CPU\n' "$numpy" "$numpyCpu"
printf 'calorimetry-analyze --lin 100 %s (whole process, best of 5): %.3f s wall, %.3f s CPU\n' \
  "$last" "$ours" "$oursCpu"
"$py" -c "import sys; r=float(sys.argv[1])/float(sys.argv[2]); c=float(sys.argv[3])/float(sys.argv[4]); print('ratio %.3f x numpy wall, %.3f x CPU; goal <= 0.25: %s' % (r, c, 'met' if r <= 0.25 else 'NOT met'))" "$ours" "$numpy" "$oursCpu" "$numpyCpu"
"$tool" --resistance 10 --lin 100 "$last" "$file" 2>&1 | grep -iE 'records|left out|warning' | head -3 || true
