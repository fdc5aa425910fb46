#!/bin/sh
# Runs a command on a virtual display of its own. The X server picks a free
# display number itself (-displayfd), so any number of these can start at the
# same moment; xvfb-run's own search for a free number races.
# Usage: with_display.sh command [arguments...]
#
# The server writes its number once it accepts connections, or ends; this
# waits for one or the other, however long a busy machine takes. A server
# that ends without a number is started once more; where that one ends too,
# the script says what each said and how long each took.
set -eu

work=$(mktemp -d)
server=""
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$work"' EXIT INT TERM

# Starts the server; sets $number, or leaves it empty and tells why in
# $work/failed.
start_server() {
    rm -f "$work/display"
    mkfifo "$work/display"
    began=$(date +%s.%N)
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    server=$!
    number=""
    read -r number < "$work/display" || true
    [ -n "$number" ] && return 0
    status=0
    wait "$server" || status=$?
    server=""
    {
        printf 'ended with status %s after %s s, saying:\n' "$status" "$(echo "$(date +%s.%N) - $began" | awk '{ printf "%.1f", $1 - $3 }')"
        tail -n 30 "$work/xvfb.log" | sed 's/^/  /'
    } >> "$work/failed"
}

: > "$work/failed"
start_server || true
[ -z "$number" ] && start_server || true
if [ -z "$number" ]; then
    echo "the virtual display did not start, twice (Xvfb, Debian package xvfb):"
    cat "$work/failed"
    exit 1
fi
if [ -s "$work/failed" ]; then
    echo "the virtual display started the second time; the first time Xvfb" >&2
    cat "$work/failed" >&2
fi
export DISPLAY=":$number"

status=0
"$@" || status=$?
exit "$status"
