#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the rulers need, if missing,
# and any further packages named on the command line. Uses apt-get as root, sudo otherwise.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libx11-dev libxft-dev libxrandr-dev libxtst-dev libxfixes-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation2
  libgtest-dev libpng-dev
  xvfb openbox x11-utils xdg-utils imagemagick
  # The other window managers the programs are tested under, and what they and the test
  # sessions need (a session bus, xrandr for monitors). marco and muffin abort at start without
  # their desktops' settings schemas; bspwm and herbstluftwm are tiling managers for trials.
  xfwm4 metacity mutter kwin-x11 icewm fluxbox dbus dbus-x11 x11-xserver-utils
  marco mate-settings-daemon-common muffin cinnamon-settings-daemon bspwm herbstluftwm
  "$@"
)
# What some releases package apart and others bring with another package: KWin 6's global
# shortcuts (Alt+F4 among them) are a service of their own that its X11 package does not pull
# in. Taken wherever the archive has them.
optional=(kglobalacceld)
add_optional() {
  local p
  for p in "${optional[@]}"; do
    [[ " ${packages[*]} " == *" $p "* ]] && continue
    apt-cache show --no-all-versions "$p" >/dev/null 2>&1 && packages+=("$p")
  done
  return 0
}
find_missing() {
  local p
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
}
add_optional
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another package install may hold apt's locks: wait for it rather than fail. apt-get waits for
# the dpkg lock itself (DPkg::Lock::Timeout); for the lock of the package lists it may not, so
# an update that fails on a lock is tried again until the same time is up.
wait_seconds=600
lock_timeout=(-o "DPkg::Lock::Timeout=$wait_seconds")
deadline=$((SECONDS + wait_seconds))
until output=$($sudo apt-get "${lock_timeout[@]}" update -qq 2>&1); do
  if ! grep -q "Could not get lock" <<<"$output" || [ $SECONDS -ge $deadline ]; then
    echo "$output" >&2
    exit 1
  fi
  echo "Waiting for another package install to finish..." >&2
  sleep 5
done
# The package lists may have been empty before.
add_optional
find_missing
$sudo apt-get "${lock_timeout[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
