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

if [ -z "${E2E_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || skip "xvfb-run is not installed"
  E2E_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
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
