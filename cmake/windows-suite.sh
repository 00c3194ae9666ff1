#!/bin/bash
# Runs the tests of the Windows build under Wine:
#   windows-suite.sh WINDOWS_BUILD_DIR CTEST [CTEST ARGUMENTS...]
# under a display (tests/fixture/run.py --display).
# The Wine prefix is prepared before the first test, and one Wine server
# serves the whole suite (each program would otherwise start its own, with
# Wine's desktop, which takes seconds); it is ended with the suite. The
# arguments go to ctest, e.g. --parallel N: the tests share the display and
# the server, and those that cannot share say so with their properties.
set -u
build=$(cd "$1" && pwd) || exit 1
ctest=$2
shift 2
here=$(dirname "$0")
/bin/bash "$here/wine-run.sh" "$build/wine" --init || exit 1
export WINEPREFIX="$build/wine/prefix"
wineserver -p
trap 'wineserver -k' EXIT
"$ctest" --test-dir "$build" --output-on-failure --timeout 600 "$@"
