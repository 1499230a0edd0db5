#!/usr/bin/env bash
# Starts the instrument simulator on a pseudo-terminal linked as /dev/ttyACM0 and
# opens the program in a working folder (demo/) that holds measures/, prints/
# and param.dat. The simulator runs ten times faster than real time so that a
# heating and a cooling show within minutes. Ends the simulator when the
# program ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
work=${DEMO_DIR:-$top/demo}
speed=${DEMO_SPEED:-10}

mkdir -p "$work/measures" "$work/prints"
if [ ! -e "$work/param.dat" ]; then
  printf '4.6\nheater resistance in ohms; the program reads the first number only\n' >"$work/param.dat"
fi

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

if [ -e /dev/ttyACM0 ] && [ ! -L /dev/ttyACM0 ]; then
  echo "demo: /dev/ttyACM0 is a real device; starting the program without the simulator"
  cd "$work" && exec "$build/calorimetry"
fi

# The simulator links its terminal itself when it may write to /dev; otherwise
# the link is made with sudo.
log=$(mktemp)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  if [ -L /dev/ttyACM0 ] && [ ! -e /dev/ttyACM0 ]; then "${sudo[@]}" rm -f /dev/ttyACM0; fi
  if [ -n "${made_link:-}" ]; then "${sudo[@]}" rm -f /dev/ttyACM0; fi
  rm -f "$log"
}
trap cleanup EXIT INT TERM

if [ -w /dev ]; then
  "$build/calorimetry-sim" --link /dev/ttyACM0 --speed "$speed" >"$log" 2>&1 &
  sim_pid=$!
else
  "$build/calorimetry-sim" --link "$work/ttyACM0" --speed "$speed" >"$log" 2>&1 &
  sim_pid=$!
fi

for _ in $(seq 1 50); do
  grep -q "serving on" "$log" && break
  sleep 0.1
done
cat "$log"
if [ ! -w /dev ]; then
  "${sudo[@]}" ln -sfn "$(readlink "$work/ttyACM0")" /dev/ttyACM0
  made_link=1
fi

echo "demo: starting the program in $work (the instrument search takes a few seconds)"
cd "$work"
"$build/calorimetry" || true
