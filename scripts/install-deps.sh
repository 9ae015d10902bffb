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
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
