#!/usr/bin/env bash
# Runs a command on a private X server: run-under-x.sh [--wm] [--screen WxH] -- command...
# With --wm, openbox manages the windows, so that frames, minimising and
# placement rules are those of a real desktop.
set -euo pipefail

wm=0
screen=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

workdir=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

# -displayfd picks a free display number and reports it once the server is up.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/display" ] && break
  sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
  echo "run-under-x.sh: Xvfb did not start" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$workdir/display")"
unset WAYLAND_DISPLAY

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$workdir/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

# The session bus and accessibility bridge are not wanted here.
export NO_AT_BRIDGE=1
export GDK_BACKEND=x11
"$@"
