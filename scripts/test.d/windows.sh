#!/usr/bin/env bash
# The Windows leg: builds the programs for Windows with mingw-w64, checks the PE32 deliverables
# (build-win32) statically, and runs the PE32+ build (build-win64) under wine: the unit tests
# through ctest, and tests/windows/wine_test, which drives the programs on Xvfb under openbox:
# all of it with wine drawing the window frames and with the window manager drawing them, and the
# layout tests again at 144 and 192 pixels per inch (LogPixels), all in one wine prefix.
# Run from scripts/test.sh or on its own; exits non-zero on any failure.
# The prefix set-up and the runs of wine_test are scripts/wine-common.bash, shared with pe32.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win32="$root/build-win32" win64="$root/build-win64" host="$root/build-win64/host"
results=()
failed=0
step() {  # step <name> <command...>: runs a step and records its outcome for the summary
  local name=$1 t=$SECONDS
  shift
  if "$@"; then results+=("ok    $name ($((SECONDS - t)) s)")
  else results+=("FAIL  $name ($((SECONDS - t)) s)"); failed=1; fi
}
summary() {
  echo "== Windows leg summary ($((SECONDS - start)) s)"
  printf '  %s\n' "${results[@]}"
}

# Inside the X session (see the end): a fresh wine prefix, then the tests that need wine.
if [ "${1:-}" = "--in-session" ]; then
  source "$root/scripts/wine-common.bash"
  export WINEPREFIX="$win64/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine=("$(command -v wine)") wineserver=(wineserver) logs="$win64/wine-logs" record="$win64/opened-url"
  fonts=$(dirname "$(dpkg -L fonts-wine | grep -m1 '/fonts/.*\.fon$')")
  # A bound for a run that hangs, not a measure: with both cores busy a full run at 96 pixels
  # per inch has taken over five minutes.
  wine_test="$host/tests/windows/wine_test" wine_test_timeout=900
  declare -A exes=([CROSSMET_EXE]="$win64/Crossmet.exe" [FALLMET_EXE]="$win64/Fallmet.exe"
    [WINE_HELPER]="$win64/tests/windows/wine_helper.exe" [REFERENCE_EXE]="$win64/tests/windows/wine_reference.exe")
  trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
  wine_prefix_init 120

  status=0
  echo "-- unit tests under wine"
  (cd "$win64" && timeout 120 ctest -V </dev/null >"$logs/ctest.log" 2>&1) ||
    status=1
  tr -d '\r' <"$logs/ctest.log" | grep -E '^[0-9]+: \[ *(PASSED|FAILED) |tests passed|tests failed' || true
  run_wine_test wine 96 || status=1
  run_wine_test manager 96 || status=1
  for ppi in 144 192; do
    for frames in wine manager; do
      run_wine_test $frames $ppi --gtest_filter='*LayoutFollows*:*AboutBoxOpensInPlace*' || status=1
    done
  done
  exit $status
fi

start=$SECONDS
trap summary EXIT
"$root/scripts/install-deps.sh" test g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64 wine wine64 fonts-wine googletest

mkdir -p "$win64"
step "build PE32 and PE32+ programs, unit tests" \
  bash -c '"$1/scripts/build-windows.sh" i686 x86_64 >"$2" 2>&1 || { tail -n 30 "$2"; exit 1; }' \
  _ "$root" "$win64/build-windows.log"

# The PE32 deliverables: format, subsystem, imports, no debug sections, the three named
# resources, the manifest (per-monitor DPI awareness) and the version information.
check_pe32() {
  local exe=$1 name ok=0 dump names dlls rc rsrc
  name=$(basename "$exe" .exe)
  dump=$(i686-w64-mingw32-objdump -p "$exe")
  grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || { echo "$exe: not PE32"; ok=1; }
  grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "$exe: not a GUI program"; ok=1; }
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '[:lower:]' '[:upper:]' | sort -u)
  echo "$(basename "$exe") imports: $(echo $dlls)"
  for dll in $dlls; do
    case "$dll" in
      GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | UCRTBASE.DLL | API-MS-WIN-CRT-*.DLL | OLE32.DLL | \
        SHELL32.DLL | USER32.DLL) ;;
      *) echo "$exe: unexpected import $dll"; ok=1 ;;
    esac
  done
  if i686-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; then
    echo "$exe: has debug sections"; ok=1
  fi
  rc=$(i686-w64-mingw32-windres -i "$exe" -O rc)
  names=$(grep -o 'Name: "[^"]*"' <<<"$rc" | cut -d'"' -f2 | sort -u | tr '\n' ' ')
  [ "$names" = "MAINICON TABOUTFORM TFORM1 " ] || { echo "$exe: named resources: $names"; ok=1; }
  grep -q '^1 VERSIONINFO' <<<"$rc" || { echo "$exe: no version information"; ok=1; }
  for value in "\"ProductName\", \"$name\"" "\"FileVersion\", \"$version\"" \
    "\"ProductVersion\", \"$version\"" '"CompanyName", "' '"LegalCopyright", '; do
    grep -qF "VALUE $value" <<<"$rc" || { echo "$exe: version information lacks $value"; ok=1; }
  done
  grep -q '^/\* Type: 24' <<<"$rc" || { echo "$exe: no manifest resource (type 24)"; ok=1; }
  # The manifest's text, as Windows reads it from the resource section.
  rsrc=$(mktemp)
  i686-w64-mingw32-objcopy -O binary --only-section=.rsrc "$exe" "$rsrc"
  for text in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
    '>true/pm</dpiAware>' 'Microsoft.Windows.Common-Controls' 'requestedExecutionLevel level="asInvoker"' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'; do
    grep -aqF "$text" "$rsrc" || { echo "$exe: manifest lacks $text"; ok=1; }
  done
  rm -f "$rsrc"
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes"
  return $ok
}
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
version=$(echo "$version.0.0.0" | cut -d. -f1-4)
for exe in Crossmet Fallmet; do step "static checks of build-win32/$exe.exe" check_pe32 "$win32/$exe.exe"; done

# The Linux side of the wine tests: the GUI harness and wine_test, in a build of their own.
step "build wine_test (Linux)" bash -c 'cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >"$2.log" 2>&1 &&
  cmake --build "$2" -j"$(nproc)" --target wine_test >>"$2.log" 2>&1 || { tail -n 30 "$2.log"; exit 1; }' \
  _ "$root" "$host"

if [ $failed -eq 0 ]; then
  step "tests under wine (x86_64)" "$root/scripts/with-xsession.sh" -- bash "$0" --in-session
fi
exit $failed
