#!/usr/bin/env bash
# Sets up, builds and starts a ruler:  scripts/run.sh [Crossmet|Fallmet]
# With no X display reachable it starts the ruler on a virtual display instead, saves a
# screenshot and prints its path.
set -euo pipefail
program=${1:-Crossmet}
case "$program" in Crossmet|Fallmet) ;; *) echo "usage: $0 [Crossmet|Fallmet]" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DRULER_TESTS=OFF >/dev/null
cmake --build "$root/build" --target "$program" -j"$(nproc)" >/dev/null
exe="$root/build/$program"

if [ -n "${DISPLAY:-}" ]; then
  # xdpyinfo tells whether the display can be used (desktops mostly have it already).
  command -v xdpyinfo >/dev/null || "$root/scripts/install-deps.sh" only x11-utils
  xdpyinfo >/dev/null 2>&1 && exec "$exe"
fi

shot="$root/build/$program-screenshot.png"
echo "No X display is reachable: starting $program on a virtual display (Xvfb) instead." >&2
"$root/scripts/install-deps.sh" virtual-display
"$root/scripts/with-xsession.sh" -- bash -c '
  "$1" & pid=$!
  for _ in $(seq 100); do
    xwininfo -root -tree | grep -q "\"$2\"" && break
    sleep 0.1
  done
  sleep 0.5
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$3"
  kill "$pid"; wait "$pid"
' _ "$exe" "$program" "$shot"
echo "Screenshot: $shot"
