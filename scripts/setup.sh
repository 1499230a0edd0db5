#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing, packaging and the
# demo need, but only those that are missing. Runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  qt6-base-dev libqt6opengl6-dev libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format
  xvfb xauth x11-apps xdotool imagemagick
  poppler-utils
  python3 python3-numpy python3-scipy
  fonts-dejavu-core
  dpkg-dev lintian desktop-file-utils man-db bsdextrautils file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# Another installation may hold the package manager's lock (a new desktop runs
# its updates at first boot): wait for it, up to about 10 minutes, then go on.
lock_files=(${SETUP_LOCK_FILES:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
  /var/lib/apt/lists/lock /var/cache/apt/archives/lock})
lock_holder() {
  local f
  if command -v fuser >/dev/null; then
    for f in "${lock_files[@]}"; do
      [ -e "$f" ] && "${sudo[@]}" fuser "$f" >/dev/null 2>&1 && { echo "$f"; return 0; }
    done
  fi
  # Without fuser (or its view of other users' processes): the programs that take the lock.
  if [ -z "${SETUP_LOCK_FILES:-}" ] && pgrep -x 'apt|apt-get|aptitude|dpkg|unattended-upgr' >/dev/null; then
    echo "$(pgrep -a -x 'apt|apt-get|aptitude|dpkg|unattended-upgr' | head -n 1)"
    return 0
  fi
  return 1
}
wait_limit=${SETUP_LOCK_WAIT:-600}
waited=0
while holder=$(lock_holder); do
  if [ "$waited" -ge "$wait_limit" ]; then
    echo "The package manager is still busy after $((waited / 60)) minutes ($holder); trying anyway."
    break
  fi
  if [ "$waited" -eq 0 ]; then
    echo "Another installation holds the package manager's lock ($holder);" \
      "waiting for it, up to $((wait_limit / 60)) minutes..."
  elif [ $((waited % 60)) -eq 0 ]; then
    echo "... still waiting ($((waited / 60)) of $((wait_limit / 60)) minutes)"
  fi
  sleep 5
  waited=$((waited + 5))
done
[ "$waited" -gt 0 ] && [ "$waited" -lt "$wait_limit" ] && echo "The lock is free; installing."
# apt waits for the dpkg lock itself too, should another installation start meanwhile.
apt_wait=(-o "DPkg::Lock::Timeout=$wait_limit")
"${sudo[@]}" apt-get "${apt_wait[@]}" update
"${sudo[@]}" apt-get "${apt_wait[@]}" install -y --no-install-recommends "${missing[@]}"
