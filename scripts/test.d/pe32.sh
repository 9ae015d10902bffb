#!/usr/bin/env bash
# prepare: --prepare
# needs: root
# The PE32 leg: the 32-bit Windows programs (build-win32, the deliverables) and their unit
# tests run under a 32-bit wine, driven by the same tests/windows/wine_test as the 64-bit
# build, at 96 and 144 pixels per inch.
#
# This machine's kernel runs no 32-bit code at all, so 32-bit wine runs under emulation:
#   - qemu-i386, the one binary taken from Debian 13's qemu-user package (Debian 12's qemu is
#     too slow for wine: its address-space probing makes a new prefix take many minutes), fetched
#     with apt-get download under a private apt state; nothing is installed on the host;
#   - an i386 Debian 12 root in build-pe32/root holding wine, wine32 and fonts-wine;
#   - a binfmt_misc handler that hands every i386 program to qemu-i386. It exists only while
#     this script needs it: registered at the start of the root's set-up and of the run, and
#     removed (binfmt_misc unmounted again when this leg mounted it and no other run of it still
#     uses it) by a trap that also undoes every mount under the root, on TERM too.
#
#   pe32.sh --prepare   fetches the emulator and sets up the root (what scripts/test.sh starts
#                       in the background while it builds); skipped when already done
#   pe32.sh             builds, prepares if needed, then runs the tests on Xvfb under openbox
#                       (PE32_WM names another window manager, or none, to look into one;
#                       GTEST_FILTER picks tests)
#
# wine_test runs on the host; the programs run inside the root, on the same Xvfb (its socket
# folder is bound into the root), and the worktree is bound into the root at its own path, so
# both sides name every file alike. Where binfmt_misc cannot be mounted the leg says so and
# fails: it never passes without having run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-pe32"
rootfs="$build/root"
qemu="$build/qemu-i386"
stamp="$build/root.ready"
win32="$root/build-win32"
host="$root/build-win64/host"  # shared with windows.sh: built once
binfmt=/proc/sys/fs/binfmt_misc
# Every run of this leg registers a handler of its own; the mount of binfmt_misc is shared
# between them, under a lock, and the last one out unmounts it if one of them mounted it.
handler="pe32-i386-$$"
binfmt_lock=/run/lock/pe32-binfmt.lock
binfmt_mounted_mark=/run/lock/pe32-binfmt.mounted
# qemu's own magic and mask for i386 ELF programs (the kernel decodes the \x escapes).
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

say() { echo "pe32: $*"; }
fail() { echo "pe32: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (binfmt_misc, mounts, chroot); the PE32 tests did not run"

# ---------------------------------------------------------------------------------------------
# Clean-up, run on every way out: the processes left in the root, the mounts, the handler.

child="" session_group=""
registered=0
cleanup() {
  local status=$? pid m
  trap - EXIT TERM INT
  set +e  # everything here is tried, whatever failed before
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null || true
    [ -z "$session_group" ] || kill -TERM -- "-$session_group" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  # Whatever still runs inside the root (a wine server, a program a test left) holds its mounts.
  if [ -d "$rootfs" ]; then
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$rootfs" ] && kill -KILL "$pid" 2>/dev/null
    done
    for m in $(mounts_under "$rootfs"); do
      umount "$m" 2>/dev/null || umount -l "$m" || echo "pe32: cannot unmount $m" >&2
    done
  fi
  binfmt_off
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Mount points at or below $1, deepest first.
mounts_under() {
  awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Runs a command bounded in time, in the background, so that a TERM reaches the trap at once.
bounded() {
  local seconds=$1
  shift
  timeout "$seconds" "$@" &
  child=$!
  local rc=0
  wait "$child" || rc=$?
  child=""
  [ $rc -ne 124 ] || echo "pe32: timed out after $seconds s: $*" >&2
  return $rc
}

binfmt_on() {
  exec {lock_fd}>"$binfmt_lock"
  flock -w 120 "$lock_fd" || fail "binfmt_misc lock busy"
  if ! mountpoint -q "$binfmt"; then
    if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>&1; then
      flock -u "$lock_fd"
      fail "cannot mount binfmt_misc on $binfmt: the 32-bit programs cannot be emulated here; the PE32 tests did not run"
    fi
    touch "$binfmt_mounted_mark"
  fi
  printf ':%s:M::%s:%s:%s:F\n' "$handler" "$i386_magic" "$i386_mask" "$qemu" >"$binfmt/register" ||
    { flock -u "$lock_fd"; fail "cannot register the i386 handler with binfmt_misc"; }
  registered=1
  flock -u "$lock_fd"
  grep -qx enabled "$binfmt/status" && grep -qx enabled "$binfmt/$handler" ||
    fail "binfmt_misc does not run handlers here: the PE32 tests did not run"
}

binfmt_off() {
  local others
  [ $registered -eq 1 ] || return 0
  exec {lock_fd}>"$binfmt_lock"
  flock -w 120 "$lock_fd" || true
  [ -e "$binfmt/$handler" ] && echo -1 >"$binfmt/$handler"
  registered=0
  others=$(ls "$binfmt" 2>/dev/null | grep -c '^pe32-i386-' || true)
  if [ -e "$binfmt_mounted_mark" ] && [ "$others" -eq 0 ] && mountpoint -q "$binfmt"; then
    umount "$binfmt" && rm -f "$binfmt_mounted_mark"
  fi
  flock -u "$lock_fd"
}

# ---------------------------------------------------------------------------------------------
# Preparation.

# The machine's Debian archive, as its apt sources name it.
mirror() {
  "$root/scripts/debian-root.sh" mirror
}

# qemu-i386 from Debian 13's qemu-user, under an apt state of its own (lists, cache, status).
fetch_qemu() {
  local apt="$build/apt" arch
  arch=$(dpkg --print-architecture)
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" \
    "$apt/preferences.d" "$apt/deb"
  : >"$apt/status"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(mirror) trixie main" \
    >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::Etc::Preferences=$apt/preferences" -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::State::status=$apt/status"
    -o "Dir::Cache=$apt/cache" -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "APT::Sandbox::User=root" -o "Acquire::Languages=none" -o "Acquire::Check-Valid-Until=false")
  bounded 300 apt-get -qq "${opts[@]}" update
  (cd "$apt/deb" && bounded 300 apt-get -qq "${opts[@]}" download qemu-user)
  dpkg-deb --fsys-tarfile "$apt"/deb/qemu-user_*.deb | tar -xO ./usr/bin/qemu-i386 >"$qemu.tmp"
  chmod 755 "$qemu.tmp"
  # The handler runs it inside the root, which holds no libraries for it: it must be static.
  if readelf -l "$qemu.tmp" | grep -q 'program interpreter'; then
    fail "qemu-i386 of $(basename "$apt"/deb/qemu-user_*.deb) is not a static program"
  fi
  mv "$qemu.tmp" "$qemu"
  rm -rf "$apt"
  say "$("$qemu" --version | head -n1)"
}

# An i386 Debian 12 root with 32-bit wine: the first stage of debootstrap here (it only
# downloads and unpacks), the second inside the root, under the emulator.
make_root() {
  local m
  for m in $(mounts_under "$rootfs"); do umount "$m" || umount -l "$m"; done
  [ -z "$(mounts_under "$rootfs")" ] || fail "$rootfs still has mounts"
  rm -rf --one-file-system "$rootfs" "$stamp"
  mkdir -p "$rootfs"
  bounded 900 debootstrap --arch=i386 --variant=minbase --foreign \
    --include=wine,wine32,fonts-wine bookworm "$rootfs" "$(mirror)" >"$build/debootstrap-1.log" 2>&1 ||
    { tail -n 20 "$build/debootstrap-1.log"; fail "debootstrap (first stage) failed"; }
  say "first stage done after $((SECONDS - t0)) s"
  # dpkg syncs every file it writes; in a throw-away root that only costs time, much of it
  # under emulation.
  mkdir -p "$rootfs/etc/dpkg/dpkg.cfg.d"
  echo force-unsafe-io >"$rootfs/etc/dpkg/dpkg.cfg.d/unsafe-io"
  binfmt_on
  bounded 3600 chroot "$rootfs" /debootstrap/debootstrap --second-stage \
    >"$build/debootstrap-2.log" 2>&1 ||
    { tail -n 20 "$build/debootstrap-2.log"; fail "debootstrap (second stage) failed"; }
  for m in $(mounts_under "$rootfs"); do umount "$m" || umount -l "$m"; done
  chroot "$rootfs" dpkg-query -W -f='${Status}\n' wine wine32 fonts-wine | grep -vq 'install ok installed' &&
    fail "wine is not installed in the root"
  rm -rf "$rootfs"/var/cache/apt/archives/*.deb
  binfmt_off
  touch "$stamp"
}

prepare() {
  t0=$SECONDS
  mkdir -p "$build"
  "$root/scripts/install-deps.sh" only debootstrap binutils
  [ -x "$qemu" ] || fetch_qemu
  if [ ! -e "$stamp" ]; then
    make_root
    say "root ready after $((SECONDS - t0)) s ($(du -sm --one-file-system "$rootfs" | cut -f1) MB)"
  fi
}

if [ "${1:-}" = "--prepare" ]; then
  prepare
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# The run.

# Commands into the root: in-root runs one there with wine's environment, in the same folder;
# wine32 is wine there (the emulator that ctest and wine_test call).
write_wrappers() {
  cat >"$build/in-root" <<SCRIPT
#!/bin/sh
# Runs a command inside the i386 root with wine's environment, in the caller's folder.
exec chroot "$rootfs" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \\
  DISPLAY="\$DISPLAY" WINEPREFIX="$build/wineprefix" WINEDEBUG=-all \\
  WINEDLLOVERRIDES="mscoree,mshtml=" /bin/sh -c 'cd "\$0" 2>/dev/null || cd /; exec "\$@"' "\$PWD" "\$@"
SCRIPT
  printf '#!/bin/sh\nexec "%s" wine "$@"\n' "$build/in-root" >"$build/wine32"
  chmod +x "$build/in-root" "$build/wine32"
}

# Inside the X session (see the end): the root's mounts, the handler, a fresh prefix, the tests.
if [ "${1:-}" = "--in-session" ]; then
  source "$root/scripts/wine-common.bash"
  # What wine needs of the system, the X socket folder, and the worktree at its own path.
  # Each mount is private (or a slave, for /dev's), so that neither its making nor its undoing
  # reaches the host's own mounts.
  mount -t proc proc "$rootfs/proc"
  mount --rbind /dev "$rootfs/dev"
  mount --make-rslave "$rootfs/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$rootfs/dev/shm"
  mkdir -p "$rootfs/tmp/.X11-unix" "$rootfs$root"
  mount --bind /tmp/.X11-unix "$rootfs/tmp/.X11-unix"
  mount --bind "$root" "$rootfs$root"
  for m in proc dev/shm tmp/.X11-unix "${root#/}"; do mount --make-private "$rootfs/$m"; done
  binfmt_on
  write_wrappers
  export WINEPREFIX="$build/wineprefix"
  wine=("$build/wine32") wineserver=("$build/in-root" wineserver) logs="$build/wine-logs"
  record="$build/opened-url" fonts="$rootfs/usr/share/wine/fonts"
  wine_test="$host/tests/windows/wine_test" wine_test_timeout=1200
  declare -A exes=([CROSSMET_EXE]="$win32/Crossmet.exe" [FALLMET_EXE]="$win32/Fallmet.exe"
    [WINE_HELPER]="$win32/tests/windows/wine_helper.exe")
  t=$SECONDS
  wine_prefix_init 300
  echo "-- wine prefix made in $((SECONDS - t)) s"

  status=0
  t=$SECONDS
  echo "-- unit tests under 32-bit wine"
  (cd "$win32" && timeout 600 ctest -V </dev/null >"$logs/ctest.log" 2>&1) || status=1
  tr -d '\r' <"$logs/ctest.log" | grep -E '^[0-9]+: \[ *(PASSED|FAILED) |tests passed|tests failed' || true
  echo "-- ($((SECONDS - t)) s)"
  # Every test at 96 pixels per inch; at 144 those whose places and sizes follow the scale.
  t=$SECONDS
  run_wine_test wine 96 || status=1
  run_wine_test wine 144 --gtest_filter='*LayoutFollows*:*AboutBoxOpensInPlace*' || status=1
  echo "-- ($((SECONDS - t)) s)"
  "${wineserver[@]}" -k </dev/null >/dev/null 2>&1 || true
  exit $status
fi

start=$SECONDS
"$root/scripts/install-deps.sh" test g++-mingw-w64-i686-posix binutils-mingw-w64 googletest
# The deliverables with the tests, whose emulator (for ctest) is wine inside the root.
mkdir -p "$build" "$(dirname "$host")"
echo "-- build PE32 programs and unit tests"
WINDOWS_TEST_EMULATOR="$build/wine32" "$root/scripts/build-windows.sh" i686 \
  >"$build/build-windows.log" 2>&1 || { tail -n 30 "$build/build-windows.log"; exit 1; }
# The Linux side: the GUI harness and wine_test, in the build windows.sh uses too.
echo "-- build wine_test (Linux)"
{ cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$host" -j"$(nproc)" --target wine_test; } >"$host.log" 2>&1 ||
  { tail -n 30 "$host.log"; exit 1; }
echo "-- built after $((SECONDS - start)) s"
t=$SECONDS
prepare
echo "-- root ready after $((SECONDS - t)) s"
# The session runs in the background, in a process group of its own, so that a TERM reaches
# the trap at once and the trap's TERM reaches every process of the session.
t=$SECONDS
setsid "$root/scripts/with-xsession.sh" --wm "${PE32_WM:-openbox}" -- bash "$0" --in-session &
child=$!
session_group=$child
rc=0
wait "$child" || rc=$?
child=""
echo "-- tests under emulation: $((SECONDS - t)) s"
exit $rc
