#!/usr/bin/env bash
# End to end with the real program binary and the real simulator: one copy
# of the program owns the station. A second copy started in the same folder
# while the first records says that the station is in use and ends, without
# touching the instrument; a copy started in another folder finds no free
# instrument and ends as "Cannot connect to USB" does. The first copy keeps
# recording, and the simulator saw one "RESET" only.
# Runs under Xvfb (-ardelay 60000 -arinterval 60000, e2e_common.sh) and
# drives the windows with xdotool.
#
# Usage: owner_test.sh PROGRAM SIMULATOR
# Exit code 77 means skipped (see e2e_common.sh).
set -u
source "$(dirname "$(realpath "$0")")/e2e_common.sh"

second_pid=""
trap 'kill -9 $second_pid 2>/dev/null; cleanup' EXIT

wait_windows() { # count timeout_s: until that many program windows are up
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(windows_of | wc -l)" -lt "$1" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
journal_lines() { wc -l <measures/.recording.dat 2>/dev/null || echo 0; }
journal_above() { [ "$(journal_lines)" -gt "$1" ]; }

"$sim" --link /dev/ttyACM0 --speed 10 --log "$work/sim.log" >sim.out 2>&1 &
sim_pid=$!
wait_until 30 sim_serving
grep -q "linked as /dev/ttyACM0" sim.out || fail "the simulator did not link /dev/ttyACM0: $(cat sim.out)"

echo "== the first copy records =="
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wait_windows 1 60 || fail "the first copy opened no window"
wait_polled 60 || fail "the first copy does not poll the instrument"
# Start sits at 696,344 (120 x 48) in the window.
click_for "$prog_pid" 756 368 "START 1" 60 || fail "Start was not taken"
# The header and two records.
wait_until 60 journal_above 2 || fail "the first copy recorded $(journal_lines) journal lines"
before=$(journal_lines)

echo "== a second copy in the same folder =="
"$prog" >second.out 2>second.err &
second_pid=$!
wait_windows 2 60 || fail "the second copy showed no message"
grep -q "The station is in use: calorimetry (process $prog_pid)" second.err \
  || fail "the second copy said: $(cat second.err)"
dismiss_and_wait "$second_pid" 30
rc=$?
second_pid=""
[ "$rc" -eq 0 ] || fail "the second copy ended with $rc"
echo "told and ended with exit code 0"

echo "== a copy in another folder =="
mkdir -p elsewhere
(cd elsewhere && exec "$prog" >../third.out 2>../third.err) &
second_pid=$!
wait_windows 2 60 || fail "the copy elsewhere showed no message"
dismiss_and_wait "$second_pid" 30
rc=$?
second_pid=""
[ "$rc" -eq 0 ] || fail "the copy elsewhere ended with $rc"
echo "no free instrument, exit code 0"

echo "== the first copy is still recording =="
wait_until 60 journal_above "$before" || fail "the journal stayed at $before lines"
after=$(journal_lines)
resets=$(grep -c '^recv RESET$' sim.log)
[ "$resets" -eq 1 ] || fail "the simulator saw $resets resets"
echo "journal $before -> $after lines, one RESET"

echo "PASS"
