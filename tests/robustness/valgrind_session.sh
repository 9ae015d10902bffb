#!/usr/bin/env bash
# One user session of Crossmet under valgrind memcheck, driven with xdotool: start,
# three clicks on "+10", the About box, its link (to a stand-in opener), close with Alt+F4.
# Run inside scripts/with-xsession.sh by scripts/test.d/robustness.sh:
#   valgrind_session.sh <path of Crossmet> <log>
# Passes when the program ends by itself with exit code 0 and memcheck reports no errors,
# leaks the program owns ("definitely lost") counting as errors; known leaks inside the X and
# font libraries are suppressed by valgrind.supp next to this script.
set -euo pipefail
program=$1
log=$2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$program")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The link hands its address to xdg-open; this one only notes it.
printf '#!/bin/sh\necho "$1" >> "%s/opened"\n' "$tmp" > "$tmp/xdg-open"
chmod +x "$tmp/xdg-open"

PATH="$tmp:$PATH" valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --error-exitcode=99 --child-silent-after-fork=yes \
  --suppressions="$here/valgrind.supp" --gen-suppressions=all --log-file="$log" \
  "$program" &
pid=$!

# Waits (at most $1 seconds) for a visible window titled exactly $2 and prints its id.
window() {
  local deadline=$((SECONDS + $1)) w
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early" >&2; return 1; }
    w=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  echo "no window \"$2\"" >&2
  return 1
}
# Clicks $4 times at ($2, $3) of window $1's client area. The pointer is moved once: a
# "mousemove --sync" to where the pointer already is waits for a motion that never comes.
click() {
  xdotool mousemove --sync --window "$1" "$2" "$3"
  xdotool click --repeat "${4:-1}" --delay 300 1  # memcheck runs the program much slower
  sleep 0.3
}

ruler=$(window 60 "$name")
# Places on Crossmet's window (src/forms/Unit1.Horizontal.dfm): "+10" three times, then "?".
click "$ruler" 147 17 3
click "$ruler" 204 17                             # "?"
box=$(window 30 "Quorvel $name")
click "$box" 30 95                                # the home-page link closes the box
deadline=$((SECONDS + 30))
until [ -s "$tmp/opened" ] && ! xdotool search --onlyvisible --name "^Quorvel $name\$" >/dev/null; do
  [ $SECONDS -lt $deadline ] || { echo "the link did not open and close" >&2; exit 1; }
  sleep 0.2
done
xdotool windowactivate --sync "$ruler" key --clearmodifiers alt+F4
code=0
wait "$pid" || code=$?
echo "exit code $code; opened: $(cat "$tmp/opened")"
grep -E "ERROR SUMMARY|definitely lost|Invalid (read|write)" "$log" || true
[ "$code" -eq 0 ]
