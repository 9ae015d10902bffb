#!/usr/bin/env bash
# Runs a command several times in a row while every core is kept busy by a processor hog, and
# prints how each run went and how long it took. Used to show that the GUI tests hold on a busy
# machine; run by hand, never by the tests.
#
#   bench/under-load.sh [--runs N] [--hogs N] [--log DIR] -- COMMAND [ARG...]
#
#   --runs N  how many runs in a row (3); every run is made, whatever the one before did
#   --hogs N  how many hogs (one per core: nproc); each is a shell loop at the default priority,
#             so it takes its full share of a core from the command under test
#   --log DIR keeps each run's output as DIR/run-K.log (default: a new directory under /tmp)
#
# Examples, from a build tree of scripts/test.sh:
#   ../bench/under-load.sh -- ctest --output-on-failure --timeout 600
#   bench/under-load.sh -- scripts/debian-root.sh run build-debian13/root \
#       bash -c 'cd /root/ruler/build-test && ctest --output-on-failure --timeout 600'
# Exit status: 0 when every run passed, 1 otherwise.
set -euo pipefail
runs=3 hogs=$(nproc) log=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --hogs) hogs=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--runs N] [--hogs N] [--log DIR] -- COMMAND [ARG...]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "$0: no command given" >&2; exit 2; }
case "$runs$hogs" in *[!0-9]*) echo "$0: --runs and --hogs take a number" >&2; exit 2 ;; esac
[ -n "$log" ] || log=$(mktemp -d /tmp/under-load.XXXXXX)
mkdir -p "$log"

hog_pids=()
stop_hogs() {
  [ ${#hog_pids[@]} -eq 0 ] || kill "${hog_pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_hogs EXIT
trap 'exit 143' TERM INT
for ((i = 0; i < hogs; i++)); do
  bash -c 'while :; do :; done' &
  hog_pids+=($!)
done
echo "== $hogs hogs running; logs in $log"

failed=0
for ((k = 1; k <= runs; k++)); do
  t=$SECONDS
  if "$@" >"$log/run-$k.log" 2>&1; then status=passed; else status="FAILED ($?)"; failed=1; fi
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  summary=$(grep -E 'tests passed|tests failed' "$log/run-$k.log" | tail -n 1 || true)
  echo "== run $k: $status in $((SECONDS - t)) s; load $load; ${summary:-no ctest summary}"
  grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Not Run|Exception)' "$log/run-$k.log" || true
done
exit $failed
