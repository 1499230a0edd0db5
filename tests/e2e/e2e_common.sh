# The set-up the end-to-end scripts share: their two arguments, skipping where
# the test cannot or must not run, Xvfb, a working folder with measures/ and
# prints/ that is removed again with the program and the simulator, and a few
# helpers. Sourced by program_test.sh and journal_test.sh, which set
# prog_pid and sim_pid for the clean-up.
#
# Exit code 77 means skipped: linking /dev/ttyACM0 needs root, and a real
# device there must not be disturbed.
prog=$(realpath "$1")
sim=$(realpath "$2")

skip() { echo "SKIP: $*"; exit 77; }
# A failure shows what the programs said on stderr, since the working folder
# goes with the clean-up.
fail() {
  echo "FAIL: $*"
  # E2E_SHOTS=DIR keeps a picture of the screen at the failure.
  if [ -n "${E2E_SHOTS:-}" ] && command -v import >/dev/null; then
    mkdir -p "$E2E_SHOTS" && import -window root "$E2E_SHOTS/$(basename "$0" .sh)-fail.png" 2>/dev/null
  fi
  if [ -n "${prog_pid:-}" ] && ! kill -0 "$prog_pid" 2>/dev/null; then
    wait "$prog_pid" 2>/dev/null
    echo "(the program has ended with exit status $?)"
  fi
  for f in "$work"/*.err; do
    [ -s "$f" ] && { echo "--- ${f##*/}"; tail -n 40 "$f"; }
  done
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "linking /dev/ttyACM0 needs root"
for p in /dev/ttyACM0 /dev/ttyACM1 /dev/ttyACM2 /dev/ttyACM3; do
  [ -e "$p" ] && skip "$p exists; the test does not touch a real instrument"
done
command -v xdotool >/dev/null || skip "xdotool is not installed"

# The key auto-repeat waits a minute: a key release lost when a window closes
# would otherwise repeat the key into the next window.
if [ -z "${E2E_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is not installed"
  # -a takes the first display number without a lock file from -n on. The
  # server of the test before may still be going away on the number it had
  # (its lock already gone), and a client would reach it instead of ours:
  # each test starts its search at a number of its own.
  E2E_UNDER_XVFB=1 exec xvfb-run -a -n $((200 + RANDOM % 700)) \
    -s "-screen 0 1600x1000x24 -ardelay 60000 -arinterval 60000" "$0" "$@"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
sim_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill -9 "$prog_pid" 2>/dev/null
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/measures" "$work/prints"
cd "$work" || exit 1

now_ms() { date +%s%3N; }

# The program's visible top-level windows (the window and its message boxes
# are all captioned "Calorimetry"), oldest first within one program: X hands
# each client rising ids (between programs the order says nothing).
windows_of() { xdotool search --onlyvisible --name '^Calorimetry$' 2>/dev/null | sort -n; }

# Everything below waits for a condition, never for a fixed time: the tests
# run on machines whose cores are busy with other work.

# Runs the command until it succeeds; false once timeout_s have passed.
wait_until() { # timeout_s command...
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

wait_exit() { # pid timeout_s -> exit code, or 124 on time-out
  local deadline=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 124
    sleep 0.05
  done
  wait "$1"
}

# How often the simulator has logged the command (its log is sim.log).
sim_count() { # command
  local n
  n=$(grep -cxF -- "recv $1" "$work/sim.log" 2>/dev/null)
  echo "${n:-0}"
}
sim_count_above() { [ "$(sim_count "$1")" -gt "$2" ]; }
# Serving the simulator is the simulator's first line on stdout (sim.out).
sim_serving() { grep -q "serving on" sim.out 2>/dev/null; }

# The program polls the instrument: its window is up and its event loop runs,
# so that a click is taken.
wait_polled() { # timeout_s
  wait_until "$1" sim_count_above GETDATA 0
}

# The main window of process pid: its widest visible window (message boxes
# and the start-up search window are smaller). Looked up anew before each
# use: a window seen a moment ago may be gone.
main_window_of() { # pid -> window id
  local w width best="" widest=0
  for w in $(xdotool search --onlyvisible --pid "$1" --name '^Calorimetry$' 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ -n "$width" ] && [ "$width" -gt "$widest" ] && { widest=$width; best=$w; }
  done
  [ -n "$best" ] && echo "$best"
}

# A click at main-window coordinates whose effect is a command to the
# instrument: clicked again when the simulator has not received it, since a
# click can be lost on a window that is only just ready.
click_for() { # pid x y command timeout_s
  local before tries win
  before=$(sim_count "$4")
  for tries in 1 2 3; do
    win=$(main_window_of "$1")
    [ -n "$win" ] && xdotool mousemove --window "$win" "$2" "$3" click 1 2>/dev/null
    wait_until $(($5 / 3 + 1)) sim_count_above "$4" "$before" && return 0
  done
  return 1
}

# Dismisses the message box of process pid with Return and waits for the
# process to end. The box is found by the process's own windows: X window
# ids do not rise with the age of the window once clients come and go. On a
# loaded machine the key can miss the box; then it is sent again.
dismiss_and_wait() { # pid timeout_s -> exit code, or 124 on time-out
  local box rc tries
  for tries in 1 2 3 4 5; do
    box=$(xdotool search --onlyvisible --pid "$1" --name '^Calorimetry$' 2>/dev/null | tail -n 1)
    if [ -n "$box" ]; then
      xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key --window "$box" Return 2>/dev/null || xdotool key Return 2>/dev/null
    fi
    wait_exit "$1" $(($2 / 5 + 1))
    rc=$?
    [ "$rc" -ne 124 ] && return "$rc"
  done
  return 124
}
