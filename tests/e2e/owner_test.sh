#!/usr/bin/env bash
# End to end with the real program binary and the real simulator: one copy
# of the program owns the station. A second copy started in the same folder
# while the first records says that the station is in use and ends, without
# touching the instrument; a copy started in another folder finds no free
# instrument and ends as "Cannot connect to USB" does. The first copy keeps
# recording, and the simulator saw one "RESET" only. Runs under Xvfb and
# drives the windows with xdotool.
#
# Usage: owner_test.sh PROGRAM SIMULATOR
# Exit code 77 means skipped (see e2e_common.sh).
set -u
source "$(dirname "$(realpath "$0")")/e2e_common.sh"

second_pid=""
trap 'kill -9 $second_pid 2>/dev/null; cleanup' EXIT

wait_exit() { # pid timeout_s -> exit code, or 124 on time-out
  local deadline=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 124
    sleep 0.05
  done
  wait "$1"
}
wait_windows() { # count timeout_s: until that many program windows are up
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(windows_of | wc -l)" -lt "$1" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
journal_lines() { wc -l <measures/.recording.dat 2>/dev/null || echo 0; }
# Dismisses the message box of process pid with Return and waits for the
# process to end. The box is found by the process's own windows: X window
# ids do not rise with the age of the window once clients come and go. On a
# loaded machine the key can still miss the box; then it is sent again.
dismiss_and_wait() { # pid timeout_s -> exit code, or 124 on time-out
  local box rc tries
  for tries in 1 2 3 4 5; do
    box=$(xdotool search --onlyvisible --pid "$1" --name '^Calorimetry$' 2>/dev/null | tail -n 1)
    if [ -n "$box" ]; then
      xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key --window "$box" Return 2>/dev/null || xdotool key Return
    fi
    wait_exit "$1" $(($2 / 5 + 1))
    rc=$?
    [ "$rc" -ne 124 ] && return "$rc"
  done
  return 124
}

"$sim" --link /dev/ttyACM0 --speed 10 --log "$work/sim.log" >sim.out 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do grep -q "serving on" sim.out 2>/dev/null && break; sleep 0.05; done
grep -q "linked as /dev/ttyACM0" sim.out || fail "the simulator did not link /dev/ttyACM0: $(cat sim.out)"

echo "== the first copy records =="
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wait_windows 1 60 || fail "the first copy opened no window"
main_win=$(windows_of | head -n 1)
sleep 0.5
# Start sits at 696,344 (120 x 48) in the window.
xdotool mousemove --window "$main_win" 756 368 click 1
sleep 3.5
before=$(journal_lines)
[ "$before" -ge 3 ] || fail "the first copy recorded $before journal lines"

echo "== a second copy in the same folder =="
"$prog" >second.out 2>second.err &
second_pid=$!
wait_windows 2 20 || fail "the second copy showed no message"
grep -q "The station is in use: calorimetry (process $prog_pid)" second.err \
  || fail "the second copy said: $(cat second.err)"
sleep 0.3
dismiss_and_wait "$second_pid" 20
rc=$?
second_pid=""
[ "$rc" -eq 0 ] || fail "the second copy ended with $rc"
echo "told and ended with exit code 0"

echo "== a copy in another folder =="
mkdir -p elsewhere
(cd elsewhere && exec "$prog" >../third.out 2>../third.err) &
second_pid=$!
wait_windows 2 20 || fail "the copy elsewhere showed no message"
sleep 0.3
dismiss_and_wait "$second_pid" 20
rc=$?
second_pid=""
[ "$rc" -eq 0 ] || fail "the copy elsewhere ended with $rc"
echo "no free instrument, exit code 0"

echo "== the first copy is still recording =="
sleep 2.5
after=$(journal_lines)
[ "$after" -gt "$before" ] || fail "the journal stayed at $before lines"
resets=$(grep -c '^recv RESET$' sim.log)
[ "$resets" -eq 1 ] || fail "the simulator saw $resets resets"
echo "journal $before -> $after lines, one RESET"

echo "PASS"
