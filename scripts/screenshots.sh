#!/usr/bin/env bash
# Makes the README's screenshots in docs/: Crossmet and Fallmet with a bar after a few clicks,
# and Crossmet's About box, each cropped to its window's client area. Runs
# on a private virtual display (scripts/with-xsession.sh: Xvfb + openbox) with xdotool clicks.
#   scripts/screenshots.sh            build (build-robust/) and write docs/*.png
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--inside" ]; then
  "$root/scripts/install-deps.sh" build virtual-display xdotool imagemagick
  build="$root/build-robust"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build" -j"$(nproc)" --target Crossmet Fallmet >/dev/null
  mkdir -p "$root/docs"
  exec "$root/scripts/with-xsession.sh" --size 1024x768 -- "$0" --inside "$build"
fi
build=$2
docs="$root/docs"

# Waits for a visible window titled exactly $1 and prints its id.
window() {
  local w deadline=$((SECONDS + 20))
  until w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$w" ]; do
    [ $SECONDS -lt $deadline ] || { echo "no window \"$1\"" >&2; exit 1; }
    sleep 0.1
  done
  echo "$w"
}
# Clicks $4 times at ($2, $3) of window $1's client area. The pointer is moved once: a
# "mousemove --sync" to where the pointer already is waits for a motion that never comes.
click() {
  xdotool mousemove --sync --window "$1" "$2" "$3"
  xdotool click --repeat "${4:-1}" --delay 60 1
}
# Saves the client area of window $1 as docs/$2.png, once painting has settled.
shoot() {
  # Parking the pointer off the window keeps hover effects and tool-tips out of the picture.
  xdotool mousemove 1000 750
  sleep 0.8
  import -window "$1" -strip -define png:compression-level=9 "$docs/$2.png"
  echo "$docs/$2.png: $(identify -format '%wx%h' "$docs/$2.png"), $(stat -c %s "$docs/$2.png") bytes"
}

# Button centres, from src/forms/Unit1.Horizontal.dfm and Unit1.Vertical.dfm.
"$build/Crossmet" & crossmet=$!
w=$(window Crossmet)
click "$w" 147 17 12  # "+10"
click "$w" 82 17      # "+5": 125 pixels
shoot "$w" crossmet
click "$w" 204 17     # "?"
shoot "$(window 'Quorvel Crossmet')" about
kill -TERM "$crossmet"; wait "$crossmet" || true

"$build/Fallmet" & fallmet=$!
w=$(window Fallmet)
click "$w" 52 102 10  # "+10"
click "$w" 52 72      # "+5": 105 pixels
shoot "$w" fallmet
kill -TERM "$fallmet"; wait "$fallmet" || true
