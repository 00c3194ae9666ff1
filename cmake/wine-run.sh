#!/bin/bash
# Runs a Windows program of the cross build under Wine:
#   wine-run.sh WINE_DIR PROGRAM.exe [ARGS...]
#   wine-run.sh WINE_DIR --init      (only prepares the prefix)
#
# WINE_DIR/prefix is a 32-bit Wine prefix of the build's own, prepared once
# (under a lock, since a parallel build may start several programs at once).
# Wine's own Mono and browser engine are disabled, so nothing ever offers to
# download them. Without a display, the program gets a private Xvfb that
# stays up until the Wine server has ended, because the server's desktop
# process keeps using it after the program itself is gone.
# The program's output goes through files, because the Wine services that
# its start may launch keep the descriptors they inherit open for long after
# it has ended, and whoever reads a pipe from here would wait for them; its
# standard output is passed on while it runs.
# Carriage returns are dropped from the output, so that CMake reads the
# test lists of the programs line by line as on Linux.
mkdir -p "$1" || exit 1
wine_dir=$(cd "$1" && pwd)  # Wine wants its prefix as an absolute path
shift

export WINEPREFIX="$wine_dir/prefix"
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" /bin/bash "$0" "$wine_dir" "$@" \
    --kloverta-wait-server
fi

wait_server=0
if [ "${@: -1}" = "--kloverta-wait-server" ]; then
  wait_server=1
  set -- "${@:1:$#-1}"
fi

prepare_prefix() {
  [ -f "$wine_dir/ready" ] && return 0
  (
    flock 9
    if [ ! -f "$wine_dir/ready" ]; then
      wineboot -i >/dev/null 2>&1
      timeout 120 wineserver -w
      touch "$wine_dir/ready"
    fi
  ) 9>"$wine_dir/lock"
}

prepare_prefix
status=0
if [ "${1:-}" != "--init" ]; then
  out=$(mktemp "$wine_dir/out.XXXXXX")
  err=$(mktemp "$wine_dir/err.XXXXXX")
  wine "$@" >"$out" 2>"$err" &
  program=$!
  # The output is passed on as it comes, so that a program ended from
  # outside (a test's time limit) still shows how far it got.
  tail -n +1 -s 0.2 -f --pid="$program" "$out" | tr -d '\r' &
  passer=$!
  wait "$program"
  status=$?
  wait "$passer"
  tr -d '\r' <"$err" >&2
  rm -f "$out" "$err"
fi
if [ "$wait_server" = 1 ]; then
  timeout 60 wineserver -w
fi
exit "$status"
