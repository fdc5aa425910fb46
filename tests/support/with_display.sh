#!/bin/sh
# Runs a command on a virtual display of its own. The X server picks a free
# display number itself (-displayfd), so any number of these can start at the
# same moment; xvfb-run's own search for a free number races.
# Usage: with_display.sh command [arguments...]
set -eu

work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
server=$!

read -r number < "$work/display" || { echo "the virtual display did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"

status=0
"$@" || status=$?
exit "$status"
