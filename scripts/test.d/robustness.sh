#!/usr/bin/env bash
# The robustness leg, run by scripts/test.sh after ctest (which already ran the fast parts:
# tests/robustness/random_clicks_test.cpp and session_events.cpp, with sanitizers):
#   1. the install tree: desktop entries valid, icon a 32x32 PNG, manual pages clean (the
#      package's own checks are in packaging.sh);
#   2. 2,000 XTest clicks on each running program, bar checked, memory flat (click_soak.cpp);
#   3. one session of Crossmet under valgrind memcheck (tests/robustness/valgrind_session.sh);
#   4. libFuzzer on the form-description parser and the icon decoder (tests/fuzz/).
# Steps 1 to 3 use a Debug build without sanitizers in build-robust/, whose memory figures
# are real; step 4 a clang build in build-fuzz/. Every step is bounded in time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
start=$SECONDS
"$root/scripts/install-deps.sh" test clang valgrind xdotool desktop-file-utils groff-base file
# libFuzzer comes with the run-time of the clang that is installed, named after its version.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
[ -n "$clang_major" ] || { echo "cannot tell the version of clang" >&2; exit 1; }
"$root/scripts/install-deps.sh" only "libclang-rt-$clang_major-dev"
xsession="$root/scripts/with-xsession.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

build="$root/build-robust"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRULER_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target Crossmet Fallmet click_soak ruler_icon \
  ruler_docs >/dev/null

echo "-- install tree"
cmake --install "$build" --prefix "$tmp/install" >/dev/null
desktop-file-validate --no-hints \
  "$tmp"/install/share/applications/example.quorvel.{Crossmet,Fallmet}.desktop
for name in Crossmet Fallmet; do
  lower=${name,,}
  file "$tmp/install/share/icons/hicolor/32x32/apps/$lower.png" | grep -q "PNG image data, 32 x 32"
  warnings=$(zcat "$tmp/install/share/man/man1/$lower.1.gz" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || { echo "$name.1: $warnings" >&2; exit 1; }
done
echo "ok"

echo "-- XTest click soak"
timeout 180 "$xsession" -- "$build/tests/robustness/click_soak"

echo "-- valgrind memcheck session"
timeout 180 "$xsession" -- "$root/tests/robustness/valgrind_session.sh" "$build/Crossmet" \
  "$tmp/valgrind.log" || { cat "$tmp/valgrind.log" >&2; exit 1; }

echo "-- libFuzzer"
fuzz="$root/build-fuzz"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$fuzz" >/dev/null
cmake --build "$fuzz" -j"$(nproc)" >/dev/null
# New inputs go to a scratch directory; the committed seeds stay as they are. Both targets run
# side by side, one per core.
pids=()
for target in formdesc icon; do
  mkdir -p "$tmp/corpus/$target" "$tmp/artifacts/$target"
  (cd "$tmp/artifacts/$target" && timeout 120 "$fuzz/${target}_fuzz" -max_total_time=20 \
     -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
     "$tmp/corpus/$target" "$root/tests/fuzz/corpus/$target" >"$tmp/$target.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in 0 1; do
  target=$([ $i -eq 0 ] && echo formdesc || echo icon)
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 'stat::number_of_executed_units' "$tmp/$target.log" | awk '{print $2}') executions, no findings"
  else
    failed=1
    echo "$target: FINDING" >&2
    tail -n 60 "$tmp/$target.log" >&2
    mkdir -p "$root/build-fuzz/findings" && cp -r "$tmp/artifacts/$target" "$root/build-fuzz/findings/"
  fi
done
[ $failed -eq 0 ]
echo "robustness leg passed in $((SECONDS - start)) s"
