# Shared by the legs that run the Windows programs under wine (scripts/test.d/windows.sh for the
# 64-bit build, scripts/test.d/pe32.sh for the 32-bit one under emulation); sourced, not run.
# The caller sets:
#   WINEPREFIX   the prefix to make (exported), a fresh one per run
#   wine         the command that runs wine (an array: "wine", or a wrapper into a root)
#   wineserver   the command that runs wineserver (an array, likewise)
#   logs         a folder for the logs
#   fonts        the folder of the fonts wine ships (as the host sees it)
#   record       where the test browser writes the address it is given
#   wine_test    the Linux wine_test program; exes (an associative array) names CROSSMET_EXE,
#                FALLMET_EXE and WINE_HELPER for it; wine_test_timeout bounds one run (seconds)
#
# Wine's server outlives the programs it runs and keeps open whatever standard streams it was
# started with, so every wine process here gets files, never a pipe; the caller's trap ends the
# server.

# A fresh prefix: the server kept running between programs, wine's own fonts copied in (Debian's
# wine does not find them, "MS Sans Serif" among them), a crash that exits with code 5 instead
# of waiting in a dialog, and the test browser, which records the address it is given.
wine_prefix_init() {
  local boot_timeout=$1 browser="${record%/*}/record-url.sh"
  rm -rf "$WINEPREFIX" "$logs"
  mkdir -p "$WINEPREFIX" "$logs"
  "${wineserver[@]}" -p </dev/null >"$logs/wineserver.log" 2>&1
  wine_ppi=96  # a new prefix's pixels per inch, which its server started with
  timeout "$boot_timeout" "${wine[@]}" wineboot --init </dev/null >"$logs/wineboot.out" \
    2>"$logs/wineboot.err" || { echo "wineboot failed:"; tail -n 20 "$logs/wineboot.err"; return 1; }
  cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s.tmp" && mv "%s.tmp" "%s"\n' \
    "$record" "$record" "$record" >"$browser"
  chmod +x "$browser"
  {
    "${wine[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    "${wine[@]}" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$browser" /f
  } </dev/null >"$logs/reg.log" 2>&1
}

# wine_test in one configuration: frames drawn by wine (Decorated = N: an X window is a Windows
# window's outer rectangle) or by the window manager (wine's default: an X window is the client
# area), at the given pixels per inch; the rest of the arguments go to wine_test. Returns
# non-zero when a test failed, after printing the failures.
run_wine_test() {
  local frames=$1 ppi=$2 name="wine_test-$1-$2" var env=()
  shift 2
  {
    if [ "$frames" = wine ]; then
      "${wine[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
    else
      "${wine[@]}" reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f
    fi
    "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f
  } </dev/null >>"$logs/reg.log" 2>&1
  # Wine 10 takes the monitors' pixels per inch in once, when its server starts: as after a
  # change of scaling on Windows, the session starts again for the new setting to hold for
  # every program, not just for those that ask the system's.
  if [ "$ppi" != "$wine_ppi" ]; then
    "${wineserver[@]}" -k </dev/null >>"$logs/wineserver.log" 2>&1 || true
    "${wineserver[@]}" -w </dev/null >>"$logs/wineserver.log" 2>&1 || true
    "${wineserver[@]}" -p </dev/null >>"$logs/wineserver.log" 2>&1
    wine_ppi=$ppi
  fi
  for var in "${!exes[@]}"; do env+=("$var=${exes[$var]}"); done
  echo "-- programs under wine: frames drawn by $frames, $ppi pixels per inch"
  if env "${env[@]}" WINE="${wine[0]}" WINE_FRAMES="$frames" WINE_PPI="$ppi" \
    BROWSER_RECORD="$record" timeout "$wine_test_timeout" "$wine_test" "$@" </dev/null \
    >"$logs/$name.log" 2>&1; then
    grep -E '^\[ *PASSED ' "$logs/$name.log" || true
  else
    grep -E '^\[ *(FAILED|PASSED) ' "$logs/$name.log" | sort -u || true
    echo "log: $logs/$name.log"
    grep -B2 -A12 'Failure' "$logs/$name.log" | head -60
    return 1
  fi
}
