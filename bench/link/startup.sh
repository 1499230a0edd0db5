#!/usr/bin/env bash
# Start-up of the real program with the simulator answering on /dev/ttyACM0:
# the time from the process's start until its first window is on the screen,
# and how many windows appeared until the main window did (a search window
# would be one more). Runs under Xvfb; compare two builds of the program.
#
# Usage: bench/link/startup.sh PROGRAM SIMULATOR [RUNS]
# Needs root (to link /dev/ttyACM0), xdotool and xvfb-run.
set -u
prog=$(realpath "$1")
sim=$(realpath "$2")
runs=${3:-3}
[ "$(id -u)" -eq 0 ] || { echo "startup.sh: needs root to link /dev/ttyACM0"; exit 0; }
[ -e /dev/ttyACM0 ] && { echo "startup.sh: /dev/ttyACM0 exists; not touching it"; exit 0; }
if [ -z "${UNDER_XVFB:-}" ]; then
  UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
unset QT_QPA_PLATFORM
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
work=$(mktemp -d)
cd "$work" || exit 1
mkdir -p measures prints
now_ms() { date +%s%3N; }
for run in $(seq 1 "$runs"); do
  "$sim" --link /dev/ttyACM0 >sim.out 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do grep -q "serving on" sim.out 2>/dev/null && break; sleep 0.05; done
  t0=$(now_ms)
  "$prog" >prog.out 2>&1 &
  prog_pid=$!
  seen=""
  main=""
  while [ -z "$main" ] && [ $(($(now_ms) - t0)) -lt 60000 ]; do
    for w in $(xdotool search --onlyvisible --name '^Calorimetry' 2>/dev/null); do
      case " $seen " in *" $w "*) ;; *) seen="$seen $w" ;; esac
      # The main window is the one at least 1000 pixels wide.
      xdotool getwindowgeometry "$w" 2>/dev/null | grep -Eq 'Geometry: [0-9]{4,}x' && main=$w
    done
    sleep 0.02
  done
  t1=$(now_ms)
  echo "run $run: start to main window $((t1 - t0)) ms, windows seen $(echo $seen | wc -w)  [$cpu]"
  kill -9 "$prog_pid" 2>/dev/null
  wait "$prog_pid" 2>/dev/null
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  rm -f .calorimetry.lock
done
rm -rf "$work"
