#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb) under a window manager, then tears both
# down.
#   scripts/with-xsession.sh [--dpi N] [--size WxH] [--depth D] [--class N] [--wm NAME]
#                            [--monitors W/MMxH/MM+X+Y,...] -- command args...
# --wm: openbox (the default), openbox-default, xfwm4, metacity, mutter, kwin_x11, icewm, fluxbox,
#       marco, muffin, bspwm, herbstluftwm, or none. openbox-default is openbox with Debian's
#       configuration as it comes, mouse bindings and all (see the openbox case below).
# --class: the class of the screen's default visual, as Xvfb's -cc takes it (0 StaticGray,
#       1 GrayScale, 2 StaticColor, 3 PseudoColor, 4 TrueColor, 5 DirectColor).
# --monitors: RandR monitors splitting the screen (xrandr --setmonitor), the first one primary.
# The command inherits DISPLAY; its exit code is ours. Xvfb picks a free display number itself.
set -u
dpi=96
size=1280x1024
depth=24
class=""
wm=openbox
monitors=""
usage="usage: $0 [--dpi N] [--size WxH] [--depth D] [--class N] [--wm NAME] [--monitors GEOMETRY,...] -- command..."
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --depth) depth=$2; shift 2 ;;
    --class) class=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --monitors) monitors=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
case "$wm" in
  openbox | openbox-default | xfwm4 | metacity | mutter | kwin_x11 | icewm | fluxbox | marco | \
    muffin | bspwm | herbstluftwm | none) ;;
  *) echo "unknown window manager '$wm' (openbox, openbox-default, xfwm4, metacity, mutter," \
       "kwin_x11, icewm, fluxbox, marco, muffin, bspwm, herbstluftwm, none)" >&2
     exit 2 ;;
esac

# A fresh system has no font cache until the first program that asks builds one. When openbox
# was that program, it never managed the session's first window; built here first, it does. Up
# to date, this takes a few milliseconds.
fc-cache

tmp=$(mktemp -d)
xvfb_pid=""; wm_pid=""; bus_pid=""; shortcuts_pid=""
# Ends a process of ours: politely, and for good if it has not ended within two seconds
# (fluxbox now and then hangs in its SIGTERM handler).
stop() {
  local pid=$1 i state
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 40); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null)
    case "$state" in "" | Z*) return 0 ;; esac
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() {
  [ -n "$wm_pid" ] && stop "$wm_pid"
  [ -n "$shortcuts_pid" ] && stop "$shortcuts_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

xvfb_options=()
if [ -n "$class" ]; then
  case "$class" in
    [0-5]) xvfb_options+=(-cc "$class") ;;
    *) echo "bad visual class '$class' (0 to 5)" >&2; exit 2 ;;
  esac
fi
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 "${size}x${depth}" "${xvfb_options[@]}" -dpi "$dpi" -nolisten tcp \
  -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

# Generous: on a busy machine (both cores taken) Xvfb, the session bus and the services started
# before the manager can take half a minute to come up; giving up early fails a good test.
deadline=$((SECONDS + 90))
until [ -s "$tmp/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb failed:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  [ $SECONDS -lt $deadline ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$tmp/display")"
until xdpyinfo >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || { echo "Xvfb on $DISPLAY does not answer" >&2; exit 1; }
  sleep 0.05
done

# Monitors are set before the window manager starts, so that it sees them from the start. The
# first one takes the output (and so replaces the monitor that covers the whole screen) and is
# primary ("*" before its name); the others are further areas of the same screen.
if [ -n "$monitors" ]; then
  output=$(xrandr --query | awk '/ connected/ { print $1; exit }')
  n=0
  IFS=, read -r -a geometries <<<"$monitors"
  for geometry in "${geometries[@]}"; do
    if [ $n -eq 0 ]; then name="*m0" target=$output; else name="m$n" target=none; fi
    xrandr --setmonitor "$name" "$geometry" "$target" >/dev/null ||
      { echo "bad monitor '$geometry'" >&2; exit 2; }
    n=$((n + 1))
  done
fi

# Desktop managers that want a session bus get a private one, never the caller's.
start_bus() {
  eval "$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 |
    { read -r address; read -r pid; echo "export DBUS_SESSION_BUS_ADDRESS='$address'; bus_pid=$pid"; })"
}

# KDE's global shortcuts (KWin's Alt+F4 among them) are a service of their own in Plasma 6,
# which a desktop session starts from its autostart entry; KWin only registers its shortcuts
# with it, and only if it is there when KWin starts. Started the same way here, where installed,
# and waited for until it owns its name on the bus.
start_shortcut_service() {
  local entry=/etc/xdg/autostart/kglobalacceld.desktop exe
  [ -f "$entry" ] || return 0
  exe=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  # The entry names the program by its full path, without arguments.
  case "$exe" in /*) ;; *) echo "unexpected Exec in $entry: '$exe'" >&2; exit 1 ;; esac
  [ -x "$exe" ] || { echo "$exe is missing" >&2; exit 1; }
  "$exe" >"$tmp/shortcuts.log" 2>&1 &
  shortcuts_pid=$!
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.kde.kglobalaccel 2>/dev/null |
      grep -q 'boolean true'; do
    kill -0 "$shortcuts_pid" 2>/dev/null ||
      { echo "kglobalacceld failed:" >&2; cat "$tmp/shortcuts.log" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "kglobalacceld did not start" >&2; exit 1; }
    sleep 0.05
  done
}

log="$tmp/wm.log"
# Managers that run a command of ours once they are set up (a configuration script, or a
# start-up command) touch this file then; until then they may manage windows by rules that are
# not yet set, or miss them.
ready="$tmp/wm-ready"
case "$wm" in
  openbox)
    # openbox as Debian configures it, less the bindings that make it take every press on a
    # window through a grab of its own (to focus and raise it first): under load it handed
    # synthetic presses on late, which made clicks arrive in bursts. Tests focus windows
    # explicitly.
    sed '/<context name="Client">/,/<\/context>/d' /etc/xdg/openbox/rc.xml >"$tmp/rc.xml"
    # openbox names its check window before it scans the screen's windows at start, and that
    # scan moves any request already queued into a queue of its own, which its main loop does
    # not look at before it waits on the connection: a window mapped in between (its start
    # is slow on a first run, while fonts are cached, and on a loaded machine) stays unmanaged
    # until some other event comes. Its start-up command runs after the scan.
    openbox --sm-disable --config-file "$tmp/rc.xml" --startup "touch '$ready'" >"$log" 2>&1 &
    wm_pid=$! ;;
  openbox-default)
    # As a user meets it: a press on an inactive window activates and raises it first.
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$log" 2>&1 &
    wm_pid=$! ;;
  xfwm4)
    start_bus
    xfwm4 --compositor=off --sm-client-disable >"$log" 2>&1 &
    wm_pid=$! ;;
  metacity)
    start_bus
    metacity --sm-disable --no-composite >"$log" 2>&1 &
    wm_pid=$! ;;
  mutter)
    start_bus
    mutter --x11 --replace --sm-disable >"$log" 2>&1 &
    wm_pid=$! ;;
  kwin_x11)
    start_bus
    start_shortcut_service
    # Plain X11 drawing: no compositor to start or to cover windows with effects.
    KWIN_COMPOSE=N kwin_x11 >"$log" 2>&1 &
    wm_pid=$! ;;
  icewm)
    icewm >"$log" 2>&1 &
    wm_pid=$! ;;
  fluxbox)
    # Its own files in a home of its own, fluxbox's defaults for the rest (its keys, Alt+F4 to
    # close among them), with no program started once it has connected: its SIGCHLD handler
    # reaps with waitpid until that fails and leaves errno at ECHILD, so a child that ends
    # between a read of the X connection that would block and xcb's look at errno makes xcb
    # take it for a failed read and close the connection ("XIO: fatal IO error 10 (No child
    # processes)"). Two programs it starts on a new home:
    # - The wallpaper setter (fbsetbg), on the first style loaded unless the background is
    #   "unset" ("none" still runs it once, to set the last wallpaper again).
    # - The configuration updater, for an init older than its format (none counts as 0). It
    #   runs before the connection, but it also rewrites the keys file (without one, it writes
    #   its mouse bindings alone, and fluxbox then copies none of its own), so the init says it
    #   is current, as the one a new user gets from the package does.
    config_version=$(fluxbox-update_configs -check -rc /dev/null 2>/dev/null |
      sed -n 's/^fluxbox-update_configs: \([0-9][0-9]*\)$/\1/p')
    [ -n "$config_version" ] ||
      { echo "fluxbox-update_configs -check names no configuration version" >&2; exit 1; }
    mkdir -p "$tmp/.fluxbox"
    echo 'background: unset' >"$tmp/.fluxbox/overlay"
    printf '%s\n' "session.configVersion: $config_version" \
      "session.styleOverlay: $tmp/.fluxbox/overlay" >"$tmp/.fluxbox/init"
    HOME="$tmp" fluxbox >"$log" 2>&1 &
    wm_pid=$! ;;
  marco)
    # MATE's manager; it aborts at start unless MATE's settings schemas are installed.
    start_bus
    marco --sm-disable --no-composite >"$log" 2>&1 &
    wm_pid=$! ;;
  muffin)
    # Cinnamon's manager; it aborts at start unless Cinnamon's settings schemas are installed.
    # Started as in a Cinnamon session, whose login manager says the session is an X11 one:
    # from 6 on, with no session type (or "tty", as on a console) it ends at once with
    # "Unsupported session type".
    start_bus
    XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=X-Cinnamon XDG_SESSION_DESKTOP=cinnamon \
      muffin --replace --sm-disable >"$log" 2>&1 &
    wm_pid=$! ;;
  bspwm)
    # A tiling manager: without a rule it tiles every window over the screen. Floating all of
    # them lets windows keep the sizes they ask for; its 1-px border stays.
    printf '%s\n' '#!/bin/sh' 'bspc monitor -d 1' "bspc rule -a '*' state=floating" \
      "touch '$ready'" >"$tmp/bspwmrc"
    chmod +x "$tmp/bspwmrc"
    bspwm -c "$tmp/bspwmrc" >"$log" 2>&1 &
    wm_pid=$! ;;
  herbstluftwm)
    # Debian's own configuration (its rules, focus-stealing prevention and all), then the mark
    # that it has run. Its panel needs dzen2 and ends at once without it.
    { cat /etc/xdg/herbstluftwm/autostart; echo; echo "touch '$ready'"; } >"$tmp/autostart"
    chmod +x "$tmp/autostart"
    herbstluftwm --autostart "$tmp/autostart" >"$log" 2>&1 &
    wm_pid=$! ;;
esac
if [ "$wm" != none ]; then
  # Managers of whole desktops (muffin, mutter) take many seconds to start on a loaded machine.
  deadline=$((SECONDS + 60))
  # The manager is up when the root names a check window that names itself (EWMH).
  managed() {
    local check
    check=$(xprop -root -notype 32x ' $0\n' _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $2 }')
    [ -n "$check" ] && xprop -id "$check" -notype 32x ' $0\n' _NET_SUPPORTING_WM_CHECK 2>/dev/null |
      grep -q "$check"
  }
  configured() {
    case "$wm" in openbox | bspwm | herbstluftwm) [ -e "$ready" ] ;; *) true ;; esac
  }
  until managed && configured; do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      echo "$wm failed:" >&2
      cat "$log" >&2
      exit 1
    fi
    [ $SECONDS -lt $deadline ] || { echo "$wm did not start:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.05
  done
  # Some managers name their check window before they manage windows: wait until one has
  # managed a probe window (listed it as a client), and until it has let it go again.
  # The probe has a deadline of its own: the manager's start may have used most of the first.
  # Two minutes: at a load of 8 on two cores, a minute ran out for openbox now and then.
  deadline=$((SECONDS + 120))
  xmessage -name probe -geometry 60x30+0+0 probe >"$tmp/probe.log" 2>&1 &
  probe_pid=$!
  probe_listed() {
    local w
    for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
      xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"probe"' && return 0
    done
    return 1
  }
  until probe_listed; do
    kill -0 "$probe_pid" 2>/dev/null || {
      echo "the probe window (xmessage) ended before $wm managed it:" >&2
      cat "$tmp/probe.log" >&2
      exit 1
    }
    [ $SECONDS -lt $deadline ] || {
      echo "$wm manages no windows:" >&2
      cat "$log" >&2
      echo "the probe window (xmessage):" >&2
      cat "$tmp/probe.log" >&2
      xprop -root _NET_CLIENT_LIST _NET_SUPPORTING_WM_CHECK >&2
      # Whether the probe has a window at all, mapped or not, and what the manager and the
      # probe are waiting in.
      echo "the screen's windows:" >&2
      xwininfo -root -tree 2>&1 | grep -v 'has no name' | head -n 40 >&2
      ps -o pid,stat,wchan:24,etime,time,args -p "$wm_pid,$probe_pid" >&2
      exit 1
    }
    sleep 0.05
  done
  kill "$probe_pid"
  wait "$probe_pid" 2>/dev/null
  while probe_listed; do
    [ $SECONDS -lt $deadline ] || { echo "$wm keeps a closed window" >&2; exit 1; }
    sleep 0.05
  done
fi

"$@"
