#!/bin/bash
# Runs the tests of the Windows build under Wine:
#   windows-suite.sh WINDOWS_BUILD_DIR CTEST
# The Wine prefix is prepared before the first test, and the Wine server is
# left to end before the display goes away.
set -u
build=$1
ctest=$2
here=$(dirname "$0")
/bin/bash "$here/wine-run.sh" "$build/wine" --init
"$ctest" --test-dir "$build" --output-on-failure --timeout 600
status=$?
WINEPREFIX="$build/wine/prefix" wineserver -w
exit "$status"
