#!/usr/bin/env bash
# Installs the Debian packages of the named groups, and any further packages named, if missing:
#   scripts/install-deps.sh [GROUP...] [PACKAGE...]
# GROUP is one of
#   build            what building and running the rulers need: the compiler, CMake, the X,
#                    Xft and RandR development files, the fonts
#   virtual-display  what running them without a display needs: Xvfb, one light window manager
#                    (openbox), the X tools that find a window, a screenshot taker, and
#                    fontconfig (the font cache is built before a session starts)
#   test             everything the tests need: both groups above, the test libraries and the
#                    other window managers and desktop services the programs are tested under
#   only             no group: just the packages named
# With no group named, test (as before groups existed: a caller that names only extra packages
# gets the whole test set with them). Uses apt-get as root, sudo otherwise.
set -euo pipefail
build=(
  cmake g++ make pkg-config
  libx11-dev libx11-xcb-dev libxcb-randr0-dev libxft-dev libxrandr-dev libfontconfig-dev libpng-dev
  fonts-dejavu-core fonts-liberation2
)
# xwd and netpbm take the screenshot: a few packages fewer than ImageMagick, and small ones.
virtual_display=(xvfb openbox x11-utils x11-apps netpbm fontconfig)
test=(
  "${build[@]}" "${virtual_display[@]}"
  libxtst-dev libxfixes-dev libgtest-dev xdg-utils imagemagick
  # The other window managers the programs are tested under, and what they and the test
  # sessions need (a session bus, xrandr for monitors). marco and muffin abort at start without
  # their desktops' settings schemas; bspwm and herbstluftwm are tiling managers for trials.
  xfwm4 metacity mutter kwin-x11 icewm fluxbox dbus dbus-x11 x11-xserver-utils
  marco mate-settings-daemon-common muffin cinnamon-settings-daemon bspwm herbstluftwm
)
# What some releases package apart and others bring with another package: KWin 6's global
# shortcuts (Alt+F4 among them) are a service of their own that its X11 package does not pull
# in. Taken wherever the archive has them, with the test group.
test_optional=(kglobalacceld)

packages=() optional=() grouped=""
for arg in "$@"; do
  case "$arg" in
    build) packages+=("${build[@]}"); grouped=1 ;;
    virtual-display) packages+=("${virtual_display[@]}"); grouped=1 ;;
    test) packages+=("${test[@]}"); optional+=("${test_optional[@]}"); grouped=1 ;;
    only) grouped=1 ;;
    -*) echo "usage: $0 [build|virtual-display|test|only]... [package...]" >&2; exit 2 ;;
    *) packages+=("$arg") ;;
  esac
done
[ -n "$grouped" ] || { packages+=("${test[@]}"); optional+=("${test_optional[@]}"); }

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

# Not root: sudo, if it can be used. Without a terminal (a background job, a pipe) sudo must not
# ask for a password: its prompt would be lost in other output and the job would hang on it.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  needs="installing these packages needs root: ${missing[*]}"
  command -v sudo >/dev/null ||
    { echo "install-deps.sh: $needs; run as root (sudo is not installed)" >&2; exit 1; }
  if sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  elif [ -t 0 ] && [ -t 2 ]; then
    echo "install-deps.sh: $needs; sudo may ask for your password" >&2
    sudo=(sudo)
  else
    echo "install-deps.sh: $needs; sudo asks for a password and there is no terminal to ask" \
      "on: run as root, or install them first: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another package install may hold apt's locks: wait for it rather than fail. apt-get waits for
# the dpkg lock itself (DPkg::Lock::Timeout); for the lock of the package lists it may not, so
# an update that fails on a lock is tried again until the same time is up.
wait_seconds=600
lock_timeout=(-o "DPkg::Lock::Timeout=$wait_seconds")
deadline=$((SECONDS + wait_seconds))
until output=$("${sudo[@]}" apt-get "${lock_timeout[@]}" update -qq 2>&1); do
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
"${sudo[@]}" apt-get "${lock_timeout[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
