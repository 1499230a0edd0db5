#!/usr/bin/env bash
# End to end with the real program binary and the real simulator: the program
# must find the simulator on /dev/ttyACM0, put it into remote operation, poll
# it about once a second, and reset it on "Quit" with exit code 0; without an
# instrument it must say "Cannot connect to USB" and end with exit code 0 once
# the message is dismissed. Runs under Xvfb and drives the window with xdotool.
#
# Usage: program_test.sh PROGRAM SIMULATOR
# Exit code 77 means skipped: linking /dev/ttyACM0 needs root, and a real
# device there must not be disturbed.
set -u
source "$(dirname "$(realpath "$0")")/e2e_common.sh"

wait_for_window() { # pid timeout_s -> prints the window ids
  local deadline=$(($(now_ms) + $2 * 1000)) w
  while [ "$(now_ms)" -lt "$deadline" ]; do
    w=$(windows_of "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

wait_exit() { # pid timeout_s -> exit code, or 124 on time-out
  local deadline=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 124
    sleep 0.05
  done
  wait "$1"
}

echo "== no instrument: the message, then exit code 0 =="
t0=$(now_ms)
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wins=$(wait_for_window "$prog_pid" 30) || fail "no window appeared"
t1=$(now_ms)
echo "figure: start to first window with no instrument: $((t1 - t0)) ms"
sleep 0.5
# The modal message is the newest window; Return presses its OK button.
box=$(windows_of "$prog_pid" | tail -n 1)
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait_exit "$prog_pid" 15
rc=$?
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after dismissing the message"
echo "exit code 0"

echo "== with the simulator: identification, remote operation, polling, Quit =="
"$sim" --link /dev/ttyACM0 --log "$work/sim.log" >sim.out 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do grep -q "serving on" sim.out 2>/dev/null && break; sleep 0.05; done
grep -q "linked as /dev/ttyACM0" sim.out || fail "the simulator did not link /dev/ttyACM0: $(cat sim.out)"

t0=$(now_ms)
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wins=$(wait_for_window "$prog_pid" 60) || fail "no window appeared"
t1=$(now_ms)
echo "figure: start to window with the simulator: $((t1 - t0)) ms"
main_win=$(echo "$wins" | head -n 1)
sleep 6.5

recv=$(sed -n 's/^recv //p' sim.log)
expected_start=$'RESET\nMANUAL 0\nUOUT 0\nTTARGET 18'
[ "$(echo "$recv" | head -n 4)" = "$expected_start" ] \
  || fail "start-up commands were: $(echo "$recv" | head -n 6 | tr '\n' '|')"
polls=$(echo "$recv" | tail -n +5 | grep -c '^GETDATA$')
others=$(echo "$recv" | tail -n +5 | grep -vc '^GETDATA$')
echo "GETDATA requests in about 6 s: $polls"
[ "$polls" -ge 4 ] && [ "$polls" -le 8 ] || fail "expected about one GETDATA a second, got $polls"
[ "$others" -eq 0 ] || fail "unexpected commands while idle: $(echo "$recv" | tail -n +5 | grep -v GETDATA)"

# Quit sits at 928,672 (81 x 43) in the window.
xdotool mousemove --window "$main_win" 968 693 click 1
wait_exit "$prog_pid" 15
rc=$?
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit"
sleep 0.3
last=$(sed -n 's/^recv //p' sim.log | tail -n 1)
[ "$last" = "RESET" ] || fail "the last command after Quit was '$last', not RESET"
echo "Quit: RESET sent, exit code 0"
echo "PASS"
