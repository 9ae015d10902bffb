#!/usr/bin/env bash
# The rulers through XWayland under Wayland compositors, measured on the screen they draw.
#
#   tests/wayland/run.sh --install      install the compositors and screen tools (as root)
#   tests/wayland/run.sh BUILD-DIR      run every case against BUILD-DIR/Crossmet and Fallmet
#
# KWin and mutter run nested in an Xvfb (kwin_wayland --x11-display, mutter --nested), which is
# then the screen; KWin's scale is set with kscreen-doctor, mutter's when it starts. sway runs
# without a display, drawing in software, and grim reads its output. In each, the probe (tests/wayland/probe.cpp, built as
# BUILD-DIR/tests/wayland/wayland_probe) starts a ruler, sets its bar with clicks and measures
# it. Every case prints one line; the exit status is 1 if any failed. Each compositor session is
# bounded in time, and everything it started is ended with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
self=$here/run.sh

# KWin draws its Breeze frames as on a Plasma desktop; kscreen-doctor talks to KWin through Qt's
# Wayland platform.
packages=(kwin-wayland kwin-style-breeze libkscreen-bin qt6-wayland sway grim xwayland)

# Waits up to SECONDS for COMMAND to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# The scale KWin gave XWayland, as written to its settings (none written: 1).
kwin_scale_is() {
  local written
  written=$(awk -F= '/^\[/ { group = $0 } group == "[Xwayland]" && $1 == "Scale" { print $2 }' \
    "$XDG_CONFIG_HOME/kwinrc" 2>/dev/null)
  [ "${written:-1}" = "$1" ]
}

# The probe for one program, its lines appended to RESULTS. The probe exits 1 after a FAIL line;
# a probe that ends in any other way (a crash, an abort, a bad status after PASS) fails the case
# too.
probe() {
  local results=$1 build=$2 label=$3 program=$4
  shift 4
  local output status=0
  output=$("$build/tests/wayland/wayland_probe" --program "$build/$program" --label "$label" "$@") ||
    status=$?
  [ -z "$output" ] || printf '%s\n' "$output" >>"$results"
  if [ "$status" -ne 0 ] && ! grep -q '^FAIL' <<<"$output"; then
    echo "FAIL $label: $program: the probe ended with status $status" >>"$results"
  fi
}

# The probe for both programs.
probe_both() {
  local results=$1 build=$2 label=$3
  shift 3
  probe "$results" "$build" "$label" Crossmet "$@"
  probe "$results" "$build" "$label" Fallmet --vertical "$@"
}

# The steps that run inside the compositor sessions: this script calls itself, so the whole
# procedure reads in one place.
case "${1:-}" in
  --install)
    exec "$root/scripts/install-deps.sh" test "${packages[@]}"
    ;;
  --kwin-session) # RESULTS BUILD: an Xvfb as the screen, KWin nested in it
    results=$2 build=$3
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$results.display" &
    if ! wait_for 30 test -s "$results.display"; then
      echo "FAIL kwin: Xvfb did not start" >>"$results"
      exit 1
    fi
    screen=:$(cat "$results.display")
    exec dbus-run-session -- kwin_wayland --x11-display "$screen" --xwayland --width 1280 \
      --height 1024 --socket ruler-kwin \
      --exit-with-session "bash $self --in-kwin $results $build $screen"
    ;;
  --in-kwin) # RESULTS BUILD SCREEN, with DISPLAY naming KWin's XWayland
    results=$2 build=$3 screen=$4
    for scale in 1 1.5 2; do
      # KWin lets X11 programs draw at full resolution ("apply scaling themselves") and writes
      # the scale it gave XWayland to its settings. A Plasma session then hands X11 programs
      # the matching text resolution, as done here.
      QT_QPA_PLATFORM=wayland kscreen-doctor "output.X11-0.scale.$scale" >/dev/null
      if ! wait_for 10 kwin_scale_is "$scale"; then
        echo "FAIL kwin $scale: KWin did not take the scale" >>"$results"
        continue
      fi
      echo "Xft.dpi: $(awk "BEGIN { print 96 * $scale }")" | xrdb -merge
      probe_both "$results" "$build" "kwin $scale" --screen-display "$screen" --expect-length 50
    done
    exit 0
    ;;
  --mutter-session) # RESULTS BUILD SCALE: an Xvfb as the screen, mutter nested in it
    results=$2 build=$3 scale=$4
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$results.display" &
    if ! wait_for 30 test -s "$results.display"; then
      echo "FAIL mutter $scale: Xvfb did not start" >>"$results"
      exit 1
    fi
    # Nested, mutter shows one monitor of this mode and scale in a window of the Xvfb.
    export MUTTER_DEBUG_DUMMY_MODE_SPECS=1280x1024 MUTTER_DEBUG_DUMMY_MONITOR_SCALES=$scale
    # mutter leaves its files behind when it is ended: a run-time directory of its own.
    export XDG_RUNTIME_DIR=$results.run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    DISPLAY=:$(cat "$results.display") exec dbus-run-session -- \
      bash "$self" --in-mutter "$results" "$build" "$scale"
    ;;
  --in-mutter) # RESULTS BUILD SCALE, with DISPLAY naming the screen and a session bus
    results=$2 build=$3 scale=$4 screen=$DISPLAY
    mutter --nested --wayland >"$results.mutter.log" 2>&1 &
    # mutter names its XWayland display in its log, and hands its programs an authority file.
    xwayland() { grep -o 'Using public X11 display :[0-9]*' "$results.mutter.log" | grep -o ':[0-9]*'; }
    if ! wait_for 30 xwayland >/dev/null; then
      echo "FAIL mutter $scale: mutter did not start XWayland" >>"$results"
      exit 1
    fi
    DISPLAY=$(xwayland)
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
    export DISPLAY XAUTHORITY
    if ! wait_for 30 xdpyinfo >/dev/null 2>&1; then
      echo "FAIL mutter $scale: its XWayland does not answer" >>"$results"
      exit 1
    fi
    probe_both "$results" "$build" "mutter $scale" --screen-display "$screen" --expect-length 50
    kill %1
    exit 0
    ;;
  --sway-session) # RESULTS BUILD: sway without a display, configured here
    results=$2 build=$3
    {
      echo "output HEADLESS-1 resolution 1280x1024 position 0 0 scale 1"
      echo "xwayland enable"
      # As the README tells users: sway tiles every window unless told to float it.
      echo 'for_window [class="Crossmet|Fallmet"] floating enable'
      echo "exec bash '$self' --in-sway '$results' '$build'"
    } >"$results.config"
    export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
    exec sway -c "$results.config"
    ;;
  --in-sway) # RESULTS BUILD, with DISPLAY naming sway's XWayland
    results=$2 build=$3
    # sway enlarges X11 programs by its scale. Without a display it has no pointer either, so
    # the clicks are XTest events on its XWayland display; the ruler never stays above in sway,
    # so that is not asked.
    for scale in 1 2; do
      swaymsg -q output HEADLESS-1 scale "$scale"
      probe_both "$results" "$build" "sway $scale" --screen-command "grim -t ppm -" \
        --click-command xtest --no-above --expect-length $((50 * scale))
    done
    swaymsg -q exit
    exit 0
    ;;
esac

[ $# -eq 1 ] && [ -d "$1" ] || {
  echo "usage: $0 --install | $0 BUILD-DIR" >&2
  exit 2
}
build=$(cd "$1" && pwd)
for f in "$build/Crossmet" "$build/Fallmet" "$build/tests/wayland/wayland_probe"; do
  [ -x "$f" ] || {
    echo "missing $f: build the project with its tests first" >&2
    exit 2
  }
done
for tool in kwin_wayland kscreen-doctor sway swaymsg grim Xvfb dbus-run-session xrdb; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool: run $0 --install as root first" >&2
    exit 2
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ruler-wayland.XXXXXX")
# Screenshots of failed cases go here.
export GUI_TEST_ARTIFACTS=${GUI_TEST_ARTIFACTS:-$build/wayland-screens}
mkdir -p "$GUI_TEST_ARTIFACTS"
session_pids=()
cleanup() {
  local pid
  # Each session runs in a process group of its own (setsid): end the whole group.
  for pid in "${session_pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  for pid in "${session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The compositors want a private run-time directory, as a login session has, and they write
# their settings: a fresh home for each run.
export XDG_RUNTIME_DIR=$work/run HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
# No GPU is needed: everything draws in software.
export LIBGL_ALWAYS_SOFTWARE=1
unset DISPLAY WAYLAND_DISPLAY

# run_session NAME SECONDS COMMAND...: runs COMMAND in a process group of its own for at most
# SECONDS, then ends whatever of it is left. Its cases append their lines to $work/NAME.results,
# which are printed. A session without any passed case, or one that failed or ran out of time,
# is a failure, shown with the end of its log.
failures=0
run_session() {
  local name=$1 seconds=$2
  shift 2
  local results=$work/$name.results log=$work/$name.log status=0 start=$SECONDS
  : >"$results"
  setsid timeout -k 5 "$seconds" "$@" >"$log" 2>&1 </dev/null &
  local pid=$!
  session_pids+=("$pid")
  wait "$pid" || status=$?
  kill -KILL -- "-$pid" 2>/dev/null || true
  cat "$results"
  if grep -q '^FAIL' "$results" || ! grep -q '^PASS' "$results" || [ "$status" -ne 0 ]; then
    failures=$((failures + 1))
    echo "FAIL $name: session ended with status $status after $((SECONDS - start)) s; its log:"
    tail -n 40 "$log" | sed 's/^/  /'
  else
    echo "== $name: $((SECONDS - start)) s"
  fi
}

start=$SECONDS
run_session kwin 200 bash "$self" --kwin-session "$work/kwin.results" "$build"
for scale in 1 2; do
  run_session "mutter-$scale" 90 bash "$self" --mutter-session "$work/mutter-$scale.results" \
    "$build" "$scale"
done
run_session sway 120 bash "$self" --sway-session "$work/sway.results" "$build"
echo "== Wayland cases done in $((SECONDS - start)) s"
[ "$failures" -eq 0 ]
