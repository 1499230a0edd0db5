#!/usr/bin/env bash
# End to end with the real program binary and the real simulator: the program
# must find the simulator on /dev/ttyACM0, put it into remote operation, poll
# it about once a second, and reset it on "Quit" with exit code 0; without an
# instrument it must say "Cannot connect to USB" and end with exit code 0 once
# the message is dismissed. Runs under Xvfb (-ardelay 60000 -arinterval
# 60000, e2e_common.sh) and drives the window with xdotool.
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

echo "== no instrument: the message, then exit code 0 =="
t0=$(now_ms)
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wins=$(wait_for_window "$prog_pid" 30) || fail "no window appeared"
t1=$(now_ms)
echo "figure: start to first window with no instrument: $((t1 - t0)) ms"
# The modal message is the program's window; Return presses its OK button.
dismiss_and_wait "$prog_pid" 30
rc=$?
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after dismissing the message"
echo "exit code 0"

echo "== with the simulator: identification, remote operation, polling, Quit =="
"$sim" --link /dev/ttyACM0 --log "$work/sim.log" >sim.out 2>&1 &
sim_pid=$!
wait_until 30 sim_serving
grep -q "linked as /dev/ttyACM0" sim.out || fail "the simulator did not link /dev/ttyACM0: $(cat sim.out)"

t0=$(now_ms)
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wins=$(wait_for_window "$prog_pid" 60) || fail "no window appeared"
t1=$(now_ms)
echo "figure: start to window with the simulator: $((t1 - t0)) ms"
# Eight whole cycles of the poll after the first request.
wait_polled 60 || fail "the program does not poll"
t1=$(now_ms)
c1=$(sim_count GETDATA)
wait_until 120 sim_count_above GETDATA $((c1 + 7)) || fail "the program polls too rarely: $(sim_count GETDATA) requests"
t2=$(now_ms)

recv=$(sed -n 's/^recv //p' sim.log)
expected_start=$'RESET\nMANUAL 0\nUOUT 0\nTTARGET 18'
[ "$(echo "$recv" | head -n 4)" = "$expected_start" ] \
  || fail "start-up commands were: $(echo "$recv" | head -n 6 | tr '\n' '|')"
others=$(echo "$recv" | tail -n +5 | grep -vc '^GETDATA$')
# A busy machine can only stretch the cycle of about a second, and the waits
# above notice a request late, never early: polling on every tick would take
# two seconds here.
echo "figure: eight poll cycles in about $((t2 - t1)) ms"
[ "$((t2 - t1))" -ge 4000 ] || fail "eight poll cycles in $((t2 - t1)) ms: the program polls too often"
[ "$others" -eq 0 ] || fail "unexpected commands while idle: $(echo "$recv" | tail -n +5 | grep -v GETDATA)"

# Quit sits at 928,672 (81 x 43) in the window.
click_for "$prog_pid" 968 693 RESET 60 || fail "Quit did not reset the instrument"
wait_exit "$prog_pid" 30
rc=$?
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit"
last=$(sed -n 's/^recv //p' sim.log | tail -n 1)
[ "$last" = "RESET" ] || fail "the last command after Quit was '$last', not RESET"
echo "Quit: RESET sent, exit code 0"
echo "PASS"
