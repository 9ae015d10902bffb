#!/usr/bin/env bash
# Counts the round trips (requests the program waits for a reply to) that Crossmet, Fallmet and
# the minimal reference make once their window is up, for 100 pointer motions over the window
# and 20 clicks on "+1", by running each under xtrace; and what a click costs on the wire: the
# requests and bytes the program sends per click (press and release) and the events it gets back
# for it. Run on a display of its own, e.g.
#   scripts/with-xsession.sh -- bench/roundtrips.sh BUILD_DIR
# Prints one line per program, and the requests that had replies.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT

# The log's replies so far ("Reply to X" lines of the server's side).
replies() { grep -c ':>:[0-9a-f]*:[ 0-9]*: Reply to' "$1" || true; }
# Requests, their bytes and the events other than the clicks' own in the log after line $2, per
# click of $3.
traffic() {
  tail -n +$(($2 + 1)) "$1" | awk -F: -v clicks="$3" '
    $2 == "<" && $4 ~ /^ *[0-9]+$/ { requests++; bytes += $4 }
    $2 == ">" && / Event / && !/ Event Button(Press|Release)/ { events++ }
    END { printf "%16.1f %14.0f %14.1f", requests / clicks, bytes / clicks, events / clicks }'
}
# Waits until the log has not grown for a second: the program has done what it was given.
quiet() {
  local size=-1 now
  for _ in $(seq 100); do
    now=$(stat -c %s "$1")
    [ "$now" = "$size" ] && return 0
    size=$now
    sleep 1
  done
}

printf '%-12s %8s %8s %16s %14s %14s\n' program motions clicks requests/click bytes/click events/click
for entry in "minimal_xft:$build/bench/minimal_xft:17:17" "Crossmet:$build/Crossmet:17:17" \
             "Fallmet:$build/Fallmet:52:42"; do
  IFS=: read -r name path cx cy <<<"$entry"
  log=$tmp/$name.log
  fake=$((60 + RANDOM % 100))
  xtrace -n -D ":$fake" -o "$log" -- "$path" >/dev/null 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "$name: no window" >&2; exit 1; }
  quiet "$log"
  before=$(replies "$log")
  # 100 motions back and forth over the buttons' row, then 20 clicks on "+1".
  moves=()
  for i in $(seq 100); do moves+=(mousemove --window "$window" $((cx + i % 40)) "$cy"); done
  xdotool "${moves[@]}"
  quiet "$log"
  moved=$(replies "$log")
  xdotool mousemove --window "$window" "$cx" "$cy"
  quiet "$log"
  start=$(replies "$log")
  lines=$(wc -l <"$log")
  for _ in $(seq 20); do xdotool click 1; done
  quiet "$log"
  clicked=$(replies "$log")
  printf '%-12s %8d %8d %s\n' "$name" $((moved - before)) $((clicked - start)) \
    "$(traffic "$log" "$lines" 20)"
  grep ':>:[0-9a-f]*:[ 0-9]*: Reply to' "$log" | tail -n +$((before + 1)) | sed 's/.*Reply to \([A-Za-z0-9]*\).*/\1/' |
    sort | uniq -c | sed "s/^/    $name: /"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
