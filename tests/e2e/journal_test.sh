#!/usr/bin/env bash
# End to end with the real program and the real simulator: a measurement is
# recorded, the program is killed with SIGKILL, and started again. The
# measurement must be back, unsaved, and a save must write exactly the records
# the simulator sent (less at most the newest). Without an instrument at
# start-up the journal must stay byte for byte as it was.
# Runs under Xvfb (-ardelay 60000 -arinterval 60000, e2e_common.sh) and
# drives the window with xdotool.
#
# Usage: journal_test.sh PROGRAM SIMULATOR
# Exit code 77 means skipped: linking /dev/ttyACM0 needs root, and a real
# device there must not be disturbed.
set -u
source "$(dirname "$(realpath "$0")")/e2e_common.sh"
journal=measures/.recording.dat
wait_windows() { # count timeout_s -> prints the window ids once there are count of them
  local deadline=$(($(now_ms) + $2 * 1000)) w
  while [ "$(now_ms)" -lt "$deadline" ]; do
    w=$(windows_of)
    [ "$(echo "$w" | grep -c .)" -ge "$1" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}
wait_named() { # title pattern -> prints the window id once it is shown
  local w deadline=$(($(now_ms) + 60000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}
window_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! windows_of | grep -qx "$1"; }
journal_records() { echo $(($(wc -l <"$journal" 2>/dev/null || echo 1) - 1)); }
journal_has() { [ "$(journal_records)" -ge "$1" ]; }
click() { # window x y: a click at window coordinates
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# The record lines of the simulator's data blocks, as the measurement file
# writes them: time, sample, outside, heater temperature, output voltage.
sim_records() {
  awk '$1 == "data" { printf "%14.6f%14.6f%14.6f%14.6f%14.6f\n", $10, $7, $8, $6, $4 }' sim.log
}

start_sim() {
  "$sim" --link /dev/ttyACM0 --log "$work/sim.log" --noise 0.01 >sim.out 2>&1 &
  sim_pid=$!
  wait_until 30 sim_serving
  grep -q "linked as /dev/ttyACM0" sim.out || fail "the simulator did not link /dev/ttyACM0: $(cat sim.out)"
}

echo "== record, then SIGKILL =="
start_sim
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wait_windows 1 60 >/dev/null || fail "no window appeared"
wait_polled 60 || fail "the program does not poll the instrument"
# "Start" sits at 696,344 (120 x 48).
click_for "$prog_pid" 756 368 "START 1" 60 || fail "Start was not taken"
wait_until 120 journal_has 8 || fail "expected 8 records in the journal, found $(journal_records)"
kill -9 "$prog_pid"
wait "$prog_pid" 2>/dev/null
prog_pid=""
[ -f "$journal" ] || fail "no journal after the kill"
cp "$journal" crash.dat
records=$(($(wc -l <crash.dat) - 1))
echo "journal after the kill: $records records, $(wc -c <crash.dat) bytes"
[ "$records" -ge 5 ] || fail "expected about 8 records in the journal, found $records"
[ "$(tail -c 1 crash.dat | od -An -c | tr -d ' ')" = '\n' ] || fail "the journal ends in a torn line"

# The journal must be a run of consecutive blocks the simulator sent, ending
# with the last block the program could have stored (the newest block is
# stored on the tick that requests the next one) or the one before.
sim_records >sent.txt
tail -n +2 crash.dat >journaled.txt
first=$(head -n 1 journaled.txt)
start=$(grep -nxF -- "$first" sent.txt | head -n 1 | cut -d: -f1)
[ -n "$start" ] || fail "the first journaled record was never sent: $first"
total=$(wc -l <sent.txt)
missing=$((total - (start - 1) - records))
sed -n "${start},$((start + records - 1))p" sent.txt | cmp -s - journaled.txt \
  || fail "the journal differs from the blocks the simulator sent: $(diff <(sed -n "${start},\$p" sent.txt) journaled.txt | head -n 6)"
echo "blocks sent after the first journaled one: $((total - start + 1)); not journaled: $missing"
[ "$missing" -ge 1 ] && [ "$missing" -le 2 ] || fail "$missing sent blocks are missing at the end"

echo "== start again with the instrument: the measurement is back, unsaved =="
# The killed program's exclusive mode goes with its last descriptor, as a
# device node's does; the simulator, which holds the terminal open, says so.
wait_until 30 grep -q "exclusive mode released" sim.log \
  || fail "the port stayed in the killed program's exclusive mode"
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wait_windows 2 60 >/dev/null || fail "no notice of the recovered measurement appeared"
main_win=$(main_window_of "$prog_pid")
notice=$(xdotool search --onlyvisible --pid "$prog_pid" --name '^Calorimetry$' 2>/dev/null \
  | grep -vx "$main_win" | tail -n 1)
[ -n "$notice" ] || fail "the notice of the recovered measurement is gone"
cmp -s "$journal" crash.dat || fail "the journal changed at recovery"
# Return closes the notice; sent again when a busy machine lost it.
for _ in 1 2 3 4 5; do
  xdotool windowfocus --sync "$notice" 2>/dev/null || true
  xdotool key Return 2>/dev/null || true
  wait_until 10 window_gone "$notice" && break
done
window_gone "$notice" || fail "the notice did not close"
# Unsaved: "Quit" (928,672, 81 x 43) asks; Yes opens the save dialog in
# measures/, and the program ends once the file is written.
question=""
for _ in 1 2 3; do
  click "$(main_window_of "$prog_pid")" 968 693
  question=$(wait_named '^Save$') && break
done
[ -n "$question" ] || fail "Quit did not ask about the recovered measurement"
dialog=""
for _ in 1 2 3 4 5; do
  xdotool windowfocus --sync "$question" 2>/dev/null || true
  xdotool key alt+y 2>/dev/null || true
  dialog=$(wait_named '^Save As$') && break
done
[ -n "$dialog" ] || fail "no save dialog after Yes"
# The name goes into the dialog's file field, which has the focus; typed
# anew (ctrl+a replaces what a lost attempt left) until the program ends.
rc=124
for _ in 1 2 3; do
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key ctrl+a 2>/dev/null || true
  xdotool type --delay 20 "recovered.txt" 2>/dev/null || true
  xdotool key Return 2>/dev/null || true
  wait_exit "$prog_pid" 20
  rc=$?
  [ "$rc" -ne 124 ] && break
done
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after Quit"
[ -f measures/recovered.txt ] || fail "the save wrote no file"
cmp -s measures/recovered.txt crash.dat \
  || fail "the saved file differs from the journal: $(diff measures/recovered.txt crash.dat | head -n 6)"
echo "asked on Quit, saved: the same $records records"
[ -f "$journal" ] && fail "the journal is still there after a complete save"

echo "== no instrument: the journal stays as it was =="
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
sim_pid=""
{ cat crash.dat; printf '  9999.000000     25.1'; } >"$journal"
cp "$journal" before.dat
"$prog" >prog.out 2>prog.err &
prog_pid=$!
wait_windows 1 60 >/dev/null || fail "no window appeared"
dismiss_and_wait "$prog_pid" 30
rc=$?
prog_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc without an instrument"
cmp -s "$journal" before.dat || fail "the journal changed without an instrument"
echo "journal unchanged"
echo "PASS"
