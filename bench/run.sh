#!/usr/bin/env bash
# Builds a Release tree if needed and measures Crossmet, Fallmet and the minimal Xft reference
# program on a private virtual display (see bench/README.md). Prints a table.
#   bench/run.sh [--link-delay MS] [measure options...]     e.g. bench/run.sh --runs 40 --raw /tmp/runs.tsv
# --link-delay: the programs reach the display through a proxy adding MS to every round trip.
# BENCH_BUILD_DIR chooses the build tree (default: build-bench beside the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$(cd "$root/.." && pwd)/build-bench}

if ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
   ! grep -qs '^RULER_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRULER_TESTS=OFF -DRULER_BENCH=ON >/dev/null
fi
cmake --build "$build" --target Crossmet Fallmet minimal_xft measure delay_proxy -j"$(nproc)" >/dev/null
measure=("$build/bench/measure")
if [ "${1:-}" = --link-delay ]; then
  measure=("$root/bench/slow-link.sh" "$build" "$2")
  shift 2
fi

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -r), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
# Bounded: 20 interleaved runs of three programs take well under a minute, the idle count 11 s.
# Clicks on "+1" (Crossmet at 17,17, Fallmet at 52,42; the reference grows on any click): the k-th
# click blackens the bar's pixel k-1 along its axis (Crossmet's bar from 0,60 rightwards,
# Fallmet's from 0,0 downwards, the reference's from 0,60 rightwards).
timeout 600 "$root/scripts/with-xsession.sh" -- "${measure[@]}" \
  --click minimal_xft=17,17,0,70,1,0 --click Crossmet=17,17,0,70,1,0 --click Fallmet=52,42,10,0,0,1 \
  "$@" "minimal_xft=$build/bench/minimal_xft" "Crossmet=$build/Crossmet" "Fallmet=$build/Fallmet"
