#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb) managed by openbox, then tears both down.
#   scripts/with-xsession.sh [--dpi N] [--size WxH] [--depth D] -- command args...
# The command inherits DISPLAY; its exit code is ours. Xvfb picks a free display number itself.
set -u
dpi=96
size=1280x1024
depth=24
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --depth) depth=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--dpi N] [--size WxH] [--depth D] -- command..." >&2; exit 2; }

tmp=$(mktemp -d)
xvfb_pid=""; wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -dpi "$dpi" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

deadline=$((SECONDS + 20))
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

# openbox as Debian configures it, less the bindings that make it take every press on a window
# through a grab of its own (to focus and raise it first): under load it handed synthetic
# presses on late, which made clicks arrive in bursts. Tests focus windows explicitly.
sed '/<context name="Client">/,/<\/context>/d' /etc/xdg/openbox/rc.xml >"$tmp/rc.xml"
openbox --sm-disable --config-file "$tmp/rc.xml" >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  kill -0 "$wm_pid" 2>/dev/null || { echo "openbox failed:" >&2; cat "$tmp/openbox.log" >&2; exit 1; }
  [ $SECONDS -lt $deadline ] || { echo "openbox did not start" >&2; exit 1; }
  sleep 0.05
done

"$@"
