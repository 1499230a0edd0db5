#!/usr/bin/env bash
# --help and --version of the three programs: both print and end with exit
# code 0 without a display, the version is the project's, and the manual page
# of each program names every option its --help lists.
#
# Usage: options_test.sh VERSION MANDIR PROGRAM...
# MANDIR holds the built pages NAME.1.
set -u
version=$1
mandir=$2
shift 2

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for prog in "$@"; do
  name=$(basename "$prog")
  for option in --help --version; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prog" "$option" 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name $option: exit code $rc"
    [ -n "$out" ] || fail "$name $option printed nothing"
  done
  got=$("$prog" --version)
  [ "$got" = "$name $version" ] || fail "$name --version: \"$got\", expected \"$name $version\""
  "$prog" --help | grep -q "$name" || fail "$name --help does not name the program"

  page="$mandir/$name.1"
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  [ -n "$text" ] || fail "$page renders empty"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || fail "$page has no $section section"
  done
  for option in $("$prog" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -e "$option([^a-z-]|\$)" <<<"$text" || fail "$page does not describe $option"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS: $# programs"
