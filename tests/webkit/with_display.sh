#!/bin/sh
# Runs a test program on a virtual X display of its own. Listing the tests
# needs none. Xvfb picks a free display itself, so tests can run in parallel.
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
fifo_dir=$(mktemp -d) || exit 1
mkfifo "$fifo_dir/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
DISPLAY=":$number" "$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
