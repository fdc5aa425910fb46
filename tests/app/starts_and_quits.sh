#!/bin/sh
# Starts the application on the current (virtual) display with a fresh home
# folder, checks that it is still running after a few seconds, asks it to quit
# the way a terminal would (SIGINT) and expects a clean exit.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$home/out.txt" 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application exited early:"; cat "$home/out.txt"; exit 1
fi
kill -INT "$pid"
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
        echo "the application did not quit within 10 s"; kill -9 "$pid"; exit 1
    fi
    sleep 0.1
done
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the application quit with status $status:"; cat "$home/out.txt"; exit 1
fi
echo "started and quit cleanly"
