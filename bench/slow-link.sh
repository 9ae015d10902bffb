#!/usr/bin/env bash
# Runs `measure` with the measured programs behind delay_proxy: every round trip of theirs costs
# DELAY_MS more, as over a network (ssh -X). Run on the display to use, e.g. from run.sh:
#   bench/slow-link.sh BUILD_DIR DELAY_MS measure-arguments...
set -euo pipefail
build=$1 delay=$2
shift 2
out=$(mktemp)
"$build/bench/delay_proxy" "$delay" >"$out" &
proxy=$!
# The proxy leaves its socket behind when it is killed: removed here (a failing wait must not
# end the clean-up early).
cleanup() {
  kill "$proxy" 2>/dev/null || true
  wait "$proxy" 2>/dev/null || true
  [ -s "$out" ] && rm -f "/tmp/.X11-unix/X$(tr -d : <"$out")"
  rm -f "$out"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
[ -s "$out" ] || { echo "delay_proxy did not start" >&2; exit 1; }
"$build/bench/measure" --program-display "$(cat "$out")" "$@"
