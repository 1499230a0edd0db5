#!/usr/bin/env bash
# The install and the Debian package, from the build tree:
# - "cmake --install" with a prefix and DESTDIR puts every file where it
#   belongs, and the menu entry names the launcher under that prefix;
# - the menu launcher makes ~/Calorimetry on first use (measures/, prints/,
#   param.dat with 4.6 ohms), keeps what is there later, and starts the
#   program in it;
# - CPack builds the .deb with the project's version, section science and the
#   shared-library dependencies; unpacked with dpkg -x it holds the same
#   files, its desktop entry is valid and its manual pages render;
# - lintian, when installed, reports no errors (its summary is printed).
#
# Usage: package_test.sh BUILD_DIR VERSION
set -u
build=$(realpath "$1")
version=$2

skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate man; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files of an install under PREFIX (relative, without the leading slash).
expected_files() {
  local p=$1
  cat <<LIST
$p/bin/calorimetry
$p/bin/calorimetry-sim
$p/bin/calorimetry-analyze
$p/libexec/calorimetry/calorimetry-menu
$p/share/applications/calorimetry.desktop
$p/share/applications/calorimetry-analysis.desktop
$p/share/icons/hicolor/scalable/apps/calorimetry.svg
$p/share/icons/hicolor/48x48/apps/calorimetry.png
$p/share/icons/hicolor/256x256/apps/calorimetry.png
$p/share/man/man1/calorimetry.1.gz
$p/share/man/man1/calorimetry-sim.1.gz
$p/share/man/man1/calorimetry-analyze.1.gz
$p/share/doc/calorimetry/README.md
$p/share/doc/calorimetry/LICENSE
$p/share/doc/calorimetry/copyright
$p/share/doc/calorimetry/changelog.gz
LIST
}

# Checks the tree ROOT holding an install under PREFIX.
check_tree() {
  local root=$1 prefix=$2 f
  local rel=${prefix#/}
  local got want
  got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
  want=$(expected_files "$rel" | sort)
  [ "$got" = "$want" ] || fail "files under $prefix differ:
$(diff <(echo "$want") <(echo "$got"))"
  for f in bin/calorimetry bin/calorimetry-sim bin/calorimetry-analyze libexec/calorimetry/calorimetry-menu; do
    [ -x "$root/$rel/$f" ] || fail "$prefix/$f is not executable"
  done
  for size in 48 256; do
    file "$root/$rel/share/icons/hicolor/${size}x${size}/apps/calorimetry.png" |
      grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not a $size px PNG"
  done
  local entry=$root/$rel/share/applications/calorimetry.desktop
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
  grep -qx "Exec=$prefix/libexec/calorimetry/calorimetry-menu" "$entry" ||
    fail "the entry does not start $prefix/libexec/calorimetry/calorimetry-menu: $(grep ^Exec "$entry")"
  grep -qx "Icon=calorimetry" "$entry" || fail "the entry's icon is not calorimetry"
  local analysis=$root/$rel/share/applications/calorimetry-analysis.desktop
  desktop-file-validate "$analysis" || fail "$analysis is not a valid desktop entry"
  grep -qx "Exec=$prefix/libexec/calorimetry/calorimetry-menu --offline" "$analysis" ||
    fail "the analysis entry does not start the launcher with --offline: $(grep ^Exec "$analysis")"
  grep -qx "Name=Calorimetry analysis" "$analysis" || fail "the analysis entry's name: $(grep ^Name= "$analysis")"
  for page in "$root/$rel"/share/man/man1/*.1.gz; do
    gzip -t "$page" || fail "$page is not gzip"
    local text
    text=$(MANWIDTH=80 man -l "$page" 2>&1 | col -b)
    grep -q "^NAME" <<<"$text" || fail "$page does not render: $text"
  done
}

echo "== cmake --install with a prefix and DESTDIR =="
dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix /opt/calo >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
check_tree "$dest" /opt/calo

echo "== the menu launcher =="
# The installed launcher, with a stand-in for the program that reports where
# it was started.
prefix=$dest/opt/calo
cat >"$prefix/bin/calorimetry" <<'FAKE'
#!/bin/sh
pwd
FAKE
chmod +x "$prefix/bin/calorimetry"
home="$work/home dir"
mkdir -p "$home"
started=$(HOME=$home "$prefix/libexec/calorimetry/calorimetry-menu")
[ "$started" = "$home/Calorimetry" ] || fail "the program started in \"$started\", not $home/Calorimetry"
[ -d "$home/Calorimetry/measures" ] && [ -d "$home/Calorimetry/prints" ] ||
  fail "measures/ or prints/ missing: $(ls -A "$home/Calorimetry")"
[ "$(head -c 3 "$home/Calorimetry/param.dat")" = "4.6" ] && [ "$(sed -n 1p "$home/Calorimetry/param.dat")" = "4.6" ] ||
  fail "param.dat does not start with the number 4.6: $(cat "$home/Calorimetry/param.dat")"
# Later starts keep the user's files and remake what is missing.
echo 5.2 >"$home/Calorimetry/param.dat"
touch "$home/Calorimetry/measures/run.txt"
rmdir "$home/Calorimetry/prints"
started=$(HOME=$home "$prefix/libexec/calorimetry/calorimetry-menu")
[ "$started" = "$home/Calorimetry" ] || fail "second start in \"$started\""
# The analysis entry's option reaches the program.
cat >"$prefix/bin/calorimetry" <<'FAKE'
#!/bin/sh
echo "$@"
FAKE
[ "$(HOME=$home "$prefix/libexec/calorimetry/calorimetry-menu" --offline)" = "--offline" ] ||
  fail "the launcher does not pass --offline on"
[ "$(cat "$home/Calorimetry/param.dat")" = "5.2" ] || fail "param.dat was overwritten"
[ -e "$home/Calorimetry/measures/run.txt" ] || fail "a measurement was lost"
[ -d "$home/Calorimetry/prints" ] || fail "prints/ was not made again"

echo "== the Debian package =="
t0=$(date +%s%3N)
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
t1=$(date +%s%3N)
deb=$(ls "$work"/pkg/calorimetry_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "no calorimetry_${version}_*.deb: $(ls "$work/pkg")"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = calorimetry ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), expected $version"
[ "$(field Section)" = science ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
field Description | sed -n 2p | grep -q . || fail "no long description"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libqt6core6 libqcustomplot2.1-qt6; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" ||
    fail "Depends lacks $lib: $depends"
done
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg -x failed"
check_tree "$root" /usr
for f in bin/calorimetry bin/calorimetry-sim bin/calorimetry-analyze; do
  file "$root/usr/$f" | grep -q "stripped" && ! file "$root/usr/$f" | grep -q "not stripped" ||
    fail "/usr/$f is not stripped"
done
grep -qx "Exec=/usr/libexec/calorimetry/calorimetry-menu" "$root/usr/share/applications/calorimetry.desktop" ||
  fail "the packaged entry does not start /usr/libexec/calorimetry/calorimetry-menu"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "figure: package $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB (cpack $((t1 - t0)) ms; CPU: $cpu)"
echo "figure: dependencies: $depends"

if command -v lintian >/dev/null; then
  echo "== lintian =="
  lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1
  rc=$?
  grep -v 'running with root privileges' "$work/lintian.log"
  [ "$rc" -eq 0 ] || fail "lintian reports errors"
  echo "figure: lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings, $(grep -c '^I:' "$work/lintian.log") infos"
else
  echo "lintian is not installed: not run"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
