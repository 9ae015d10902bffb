#!/usr/bin/env bash
# prepare: --prepare
# needs: root or sudo
# runs: beside the others
# The Debian 13 leg: the build and the whole ctest suite (the window-manager matrix with
# Debian 13's managers included) in a fresh minimal Debian 13 system, made with
# scripts/debian-root.sh in build-debian13/root.
#   --prepare  makes the system, copies the project into it, installs what the project needs
#              with its own scripts/install-deps.sh (what the README's commands do on a new
#              machine), builds the tests with AddressSanitizer as scripts/test.sh does, and
#              builds everything again with clang (warnings are errors there too), and builds
#              the Debian package there and checks it as the packaging leg does, with Debian 13's
#              lintian and appstreamcli (scripts/test.d/packaging.sh --debian-only).
#              scripts/test.sh starts this in the background while it builds and runs the tests
#              here.
#   (no option) runs ctest in that system, and the Wayland tests if the project has them
#              (tests/wayland/run.sh). Prepares first unless a preparation is waiting for it.
# Every step prints its time. A preparation is used once: nothing is kept from one run of the
# leg to the next, as on a fresh machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/build-debian13"
sysroot="$work/root"
inside=/root/ruler
debian_root="$root/scripts/debian-root.sh"
prepared="$work/prepared"
start=$SECONDS

# Steps run in the background so that TERM (which scripts/test.sh sends to a preparation still
# running when it ends) reaches them at once; debian-root.sh passes it on into the system and
# its namespaces take their mounts and processes with them.
current="" signalled=""
on_signal() {
  signalled=1
  [ -z "$current" ] || kill -TERM "$current" 2>/dev/null || true
}
trap on_signal TERM INT
# Whatever happens, nothing of the system stays mounted (debian-root.sh's namespaces see to it;
# this is the last resort should one of them have been left behind).
unmount_all() {
  local mounts
  mounts=$(awk -v r="$work/" 'index($5 "/", r) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  [ -z "$mounts" ] || echo "$mounts" | xargs -r umount -l 2>/dev/null || true
}
trap unmount_all EXIT

step() {  # step NAME COMMAND...: runs a step, prints its time, ends the leg if it fails
  local name=$1 t=$SECONDS status
  shift
  echo "-- $name"
  "$@" </dev/null &
  current=$!
  while true; do
    wait "$current" && status=0 || status=$?
    kill -0 "$current" 2>/dev/null || break
  done
  current=""
  [ -z "$signalled" ] || { echo "-- $name: stopped" >&2; exit 143; }
  if [ $status -ne 0 ]; then
    echo "FAIL: $name (after $((SECONDS - t)) s)" >&2
    exit $status
  fi
  echo "-- $name: $((SECONDS - t)) s"
}
in_root() { "$debian_root" run "$sysroot" "$@"; }

prepare() {
  rm -f "$prepared"
  mkdir -p "$work"
  step "host tools" "$root/scripts/install-deps.sh" only debootstrap
  step "Debian 13 system" "$debian_root" create "$sysroot" trixie
  step "project copied in" "$debian_root" copy "$sysroot" "$inside"
  step "packages (scripts/install-deps.sh)" in_root "$inside/scripts/install-deps.sh" test clang
  if [ -e "$root/tests/wayland/run.sh" ]; then
    step "Wayland test packages" in_root bash "$inside/tests/wayland/run.sh" --install
  fi
  step "build with GCC $(in_root gcc -dumpversion), AddressSanitizer" in_root bash -c '
    cd "$1" && cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DRULER_SANITIZE=ON >/dev/null &&
      cmake --build build-test -j"$(nproc)"' build "$inside"
  step "build with clang $(in_root clang -dumpversion)" in_root bash -c '
    cd "$1" && CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
      cmake --build build-clang -j"$(nproc)"' build "$inside"
  # The package needs none of the tests: it is built and checked while the machine's own
  # tests run, off the leg's own time.
  step "Debian package, checked with Debian 13's lintian and appstreamcli" in_root \
    bash "$inside/scripts/test.d/packaging.sh" --debian-only
  # A fresh system has no font cache yet: the first program to ask builds it, and that took
  # the first test session's window manager past its start-up time.
  step "font cache" in_root fc-cache
  touch "$prepared"
  echo "-- Debian 13 prepared in $((SECONDS - start)) s"
}

if [ "${1:-}" = --prepare ]; then
  prepare
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--prepare]" >&2; exit 2; }
if [ -e "$prepared" ]; then rm -f "$prepared"; else prepare; fi
run_start=$SECONDS
step "ctest" in_root bash -c '
  cd "$1/build-test" &&
    LSAN_OPTIONS="suppressions=$1/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure --timeout 600' ctest "$inside"
if [ -e "$root/tests/wayland/run.sh" ]; then
  step "Wayland tests" in_root bash "$inside/tests/wayland/run.sh" "$inside/build-test"
fi
echo "-- Debian 13 tests passed in $((SECONDS - run_start)) s"
