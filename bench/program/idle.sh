#!/usr/bin/env bash
# Figures of the whole program with the simulator on /dev/ttyACM0 (needs
# root): time from start to the window with and without an instrument, CPU use
# of the connected, idle program over a stretch of time, and its peak memory.
#
# Usage: idle.sh PROGRAM SIMULATOR [SECONDS]
set -u
prog=$(realpath "$1")
sim=$(realpath "$2")
secs=${3:-60}

[ "$(id -u)" -eq 0 ] || { echo "idle: needs root to link /dev/ttyACM0"; exit 0; }
for p in /dev/ttyACM0 /dev/ttyACM1 /dev/ttyACM2 /dev/ttyACM3; do
  [ -e "$p" ] && { echo "idle: $p exists; not touching it"; exit 0; }
done
if [ -z "${IDLE_UNDER_XVFB:-}" ]; then
  IDLE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
sim_pid=""
prog_pid=""
cleanup() {
  if [ -n "$prog_pid" ]; then kill -9 "$prog_pid" 2>/dev/null; wait "$prog_pid" 2>/dev/null; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
mkdir -p measures prints

now_ms() { date +%s%3N; }
wait_window() {
  for _ in $(seq 1 1200); do
    xdotool search --onlyvisible --name '^Calorimetry$' >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

t0=$(now_ms)
"$prog" >/dev/null 2>&1 &
prog_pid=$!
wait_window && echo "start to window, no instrument: $(($(now_ms) - t0)) ms"
kill -9 "$prog_pid" 2>/dev/null
wait "$prog_pid" 2>/dev/null
prog_pid=""

"$sim" --link /dev/ttyACM0 >sim.out 2>&1 &
sim_pid=$!
sleep 0.5
t0=$(now_ms)
"$prog" >/dev/null 2>&1 &
prog_pid=$!
wait_window && echo "start to window, instrument found: $(($(now_ms) - t0)) ms (the search waits 1 s twice by design)"
sleep 2
hz=$(getconf CLK_TCK)
c0=$(ticks "$prog_pid")
s0=$(ticks "$sim_pid")
sleep "$secs"
c1=$(ticks "$prog_pid")
s1=$(ticks "$sim_pid")
awk -v c="$((c1 - c0))" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "CPU of the connected, idle program over %d s: %.2f %% of one core (goal: under 1 %%)\n", s, 100 * c / hz / s }'
awk -v c="$((s1 - s0))" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "CPU of the simulator over the same time: %.2f %% of one core\n", 100 * c / hz / s }'
grep VmHWM "/proc/$prog_pid/status" | awk '{ printf "peak memory (VmHWM): %.1f MiB\n", $2 / 1024 }'
