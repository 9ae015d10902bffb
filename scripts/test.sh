#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
"$root/scripts/install-deps.sh" test
echo "== packages ready after $((SECONDS - start)) s"

# Legs that need root (mounts, binfmt_misc) say so with a line "# needs: root" at their top, or
# "# needs: root or sudo" where they use sudo themselves when it asks no password. Without it
# they are skipped, and the skip is said now and again at the end: a password prompt from a
# leg's set-up in the background would be lost in the build's output.
is_root="" sudo_works=""
[ "$(id -u)" -ne 0 ] || is_root=1
command -v sudo >/dev/null && sudo -n true 2>/dev/null && sudo_works=1
declare -A skipped=()
for leg in "$root"/scripts/test.d/*.sh; do
  [ -e "$leg" ] || continue
  name=$(basename "$leg" .sh)
  case "$(sed -n 's/^# needs: //p' "$leg" | head -n 1)" in
    root) [ -n "$is_root" ] || skipped[$name]="needs root (run scripts/test.sh as root)" ;;
    "root or sudo") [ -n "$is_root$sudo_works" ] || skipped[$name]="needs root (run as root or with sudo)" ;;
  esac
  [ -z "${skipped[$name]:-}" ] || echo "== $name skipped: ${skipped[$name]}"
done

# Legs whose set-up takes long (a system root to bootstrap, an emulator to fetch) say so with a
# line "# prepare: --prepare" at their top. Their set-up starts now, in the background, while
# the build and ctest run; each leg waits for its own set-up when its turn comes (and, run on its
# own, sets itself up). A set-up that fails is said at once, with its log's end, and ends this
# script with an error there and then. Each runs in a process group of its own, so what is left
# running when this script ends is stopped whole, with what it started (an apt-get, a debootstrap,
# a compiler).
prepare_dir="$root/build-prepare"
mkdir -p "$prepare_dir"
declare -A prepare_pid=() prepare_name=()  # leg -> process, process -> leg
current=""  # the process group of the command running in the foreground, if any
stop_all() {
  local pid name
  # Said first, so a red run shows how far the work in the background had come.
  for name in "${!prepare_pid[@]}"; do
    echo "== set-up of $name stopped unfinished; the end of $prepare_dir/$name.log:" >&2
    tail -n 15 "$prepare_dir/$name.log" >&2
  done
  for pid in "${!beside_name[@]}"; do
    name=${beside_name[$pid]}
    echo "== $name (beside the others) stopped unfinished after" \
      "$((SECONDS - ${beside_start[$name]})) s; the end of $prepare_dir/$name.run.log:" >&2
    tail -n 15 "$prepare_dir/$name.run.log" >&2
  done
  [ -z "$current" ] || kill -TERM -- "-$current" 2>/dev/null || true
  for pid in "${!beside_name[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${prepare_pid[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${prepare_pid[@]}" $current "${!beside_name[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for leg in "$root"/scripts/test.d/*.sh; do
  [ -e "$leg" ] || continue
  grep -qx '# prepare: --prepare' "$leg" || continue
  name=$(basename "$leg" .sh)
  [ -z "${skipped[$name]:-}" ] || continue
  setsid bash "$leg" --prepare </dev/null >"$prepare_dir/$name.log" 2>&1 &
  prepare_pid[$name]=$!
  prepare_name[$!]=$name
done

# Legs that share nothing with the others (a system of their own) say so with a line
# "# runs: beside the others" at their top: they run in the background, beside the legs after
# them, their output kept in build-prepare/NAME.run.log and shown whole when they end. One whose
# set-up is still running starts when it is done.
declare -A beside_name=() beside_start=()  # process -> leg, leg -> start time
declare -A beside_waiting=()               # leg -> its script, set-up still running

# wait_for PID: waits for PID (a command or a set-up) and returns its exit status. A set-up or
# a leg beside the others that ends meanwhile is taken off the list; one that fails ends this
# script.
wait_for() {
  local target=$1 ended status name
  while true; do
    ended=""
    wait -n -p ended "$target" "${!prepare_name[@]}" "${!beside_name[@]}" && status=0 ||
      status=$?
    [ -n "$ended" ] || continue
    [ "$ended" != "$target" ] || return $status
    if [ -n "${beside_name[$ended]:-}" ]; then
      beside_ended "$ended" $status
      continue
    fi
    name=${prepare_name[$ended]}
    unset "prepare_name[$ended]" "prepare_pid[$name]"
    [ $status -eq 0 ] || setup_failed "$name" $status
    [ -z "${beside_waiting[$name]:-}" ] || start_beside "$name"
  done
}
start_beside() {  # NAME
  local leg=${beside_waiting[$1]}
  unset "beside_waiting[$1]"
  echo "== $1 started beside the others"
  beside_start[$1]=$SECONDS
  setsid env --default-signal=INT,QUIT bash "$leg" </dev/null >"$prepare_dir/$1.run.log" 2>&1 &
  beside_name[$!]=$1
}
beside_ended() {  # PID STATUS
  local name=${beside_name[$1]}
  unset "beside_name[$1]"
  echo "== $name (beside the others; its output:)"
  cat "$prepare_dir/$name.run.log"
  if [ "$2" -ne 0 ]; then
    echo "== $name failed (exit $2) after $((SECONDS - ${beside_start[$name]})) s" >&2
    exit 1
  fi
  echo "== $name passed in $((SECONDS - ${beside_start[$name]})) s"
}
setup_failed() {  # NAME STATUS
  echo "== set-up of $1 failed (exit $2) after $((SECONDS - start)) s; the end of $prepare_dir/$1.log:" >&2
  tail -n 40 "$prepare_dir/$1.log" >&2
  exit 1
}
# watched COMMAND...: runs COMMAND in a process group of its own (which stop_all ends whole:
# a build's compilers, a test's X session) while set-ups are watched, and returns its status.
# A command started in the background ignores INT and QUIT: the tests get them back.
watched() {
  setsid env --default-signal=INT,QUIT "$@" &
  current=$!
  local status=0
  wait_for "$current" || status=$?
  current=""
  return $status
}

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRULER_SANITIZE=ON >/dev/null
watched cmake --build "$build" -j"$(nproc)"
cd "$build"
# The programs under test are sanitizer builds too and inherit these.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
leg_start=$SECONDS
watched ctest --output-on-failure --timeout 600
echo "== ctest passed in $((SECONDS - leg_start)) s"
# Further legs (other toolchains and systems, fuzzing, memory checks), each a script of its own;
# those that run beside the others first.
prepared() {  # NAME: waits for the leg's set-up, if one runs (and starts it if it runs beside)
  local pid=${prepare_pid[$1]:-} status=0
  if [ -n "$pid" ]; then
    wait_for "$pid" || status=$?
    unset "prepare_name[$pid]" "prepare_pid[$1]"
    [ $status -eq 0 ] || setup_failed "$1" $status
  fi
  [ -z "${beside_waiting[$1]:-}" ] || start_beside "$1"
}
legs=()
for leg in "$root"/scripts/test.d/*.sh; do
  [ -e "$leg" ] || continue
  name=$(basename "$leg" .sh)
  [ -z "${skipped[$name]:-}" ] || continue
  if grep -qx '# runs: beside the others' "$leg"; then legs=("$leg" "${legs[@]}"); else legs+=("$leg"); fi
done
for leg in "${legs[@]}"; do
  name=$(basename "$leg" .sh)
  if grep -qx '# runs: beside the others' "$leg"; then
    beside_waiting[$name]=$leg
    [ -n "${prepare_pid[$name]:-}" ] || start_beside "$name"
    continue
  fi
  prepared "$name"
  echo "== $name"
  leg_start=$SECONDS
  watched bash "$leg"
  echo "== $name passed in $((SECONDS - leg_start)) s"
done
for name in "${!beside_waiting[@]}"; do prepared "$name"; done  # starts it
while [ ${#beside_name[@]} -gt 0 ]; do
  ended=""
  wait -n -p ended "${!beside_name[@]}" && status=0 || status=$?
  [ -z "$ended" ] || beside_ended "$ended" $status
done
summary="== all tests passed in $((SECONDS - start)) s"
for name in "${!skipped[@]}"; do summary+="; $name skipped: ${skipped[$name]}"; done
echo "$summary"
