#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
"$root/scripts/install-deps.sh"
echo "== packages ready after $((SECONDS - start)) s"

# Legs whose set-up takes long (a system root to bootstrap, an emulator to fetch) say so with a
# line "# prepare: --prepare" at their top. Their set-up starts now, in the background, while
# the build and ctest run; each leg waits for its own set-up when its turn comes (and, run on its
# own, sets itself up). What is left running when this script ends is stopped.
prepare_dir="$root/build-prepare"
mkdir -p "$prepare_dir"
declare -A prepare_pid=()
stop_preparations() {
  local pid
  for pid in "${prepare_pid[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${prepare_pid[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_preparations EXIT
for leg in "$root"/scripts/test.d/*.sh; do
  [ -e "$leg" ] || continue
  grep -qx '# prepare: --prepare' "$leg" || continue
  name=$(basename "$leg" .sh)
  bash "$leg" --prepare </dev/null >"$prepare_dir/$name.log" 2>&1 &
  prepare_pid[$name]=$!
done

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRULER_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# The programs under test are sanitizer builds too and inherit these.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
leg_start=$SECONDS
ctest --output-on-failure --timeout 600
echo "== ctest passed in $((SECONDS - leg_start)) s"
# Further legs (other toolchains and systems, fuzzing, memory checks), each a script of its own.
for leg in "$root"/scripts/test.d/*.sh; do
  [ -e "$leg" ] || continue
  name=$(basename "$leg" .sh)
  echo "== $name"
  leg_start=$SECONDS
  if [ -n "${prepare_pid[$name]:-}" ]; then
    if ! wait "${prepare_pid[$name]}"; then
      echo "set-up of $name failed:" >&2
      tail -n 40 "$prepare_dir/$name.log" >&2
      exit 1
    fi
    unset "prepare_pid[$name]"
  fi
  bash "$leg"
  echo "== $name passed in $((SECONDS - leg_start)) s"
done
echo "== all tests passed in $((SECONDS - start)) s"
