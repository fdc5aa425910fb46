#!/bin/sh
# Starts the application on the current (virtual) display with a fresh home
# folder, waits for its window, asks it to quit
# the way a terminal would (SIGINT) and expects a clean exit.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Nothing of the user's: no folder, no MIDI port or sound card (an ALSA
# configuration that defines none), no JACK or PipeWire server.
: > "$home/alsa.conf"
mkdir -p "$home/tmp"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" TMPDIR="$home/tmp" \
    ALSA_CONFIG_PATH="$home/alsa.conf" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="kelvane-test-$$" \
    PIPEWIRE_REMOTE="kelvane-test-$$" "$app" >"$home/out.txt" 2>&1 &
pid=$!
# How many times longer than on an idle machine things take now: the tasks
# ready to run per core (the one-minute load average or those running at
# this moment, whichever is larger), at least 1; in hundredths.
patience() {
    awk -v cores="$(nproc)" '{ split ($4, now, "/"); ready = now[1] - 1; if ($1 > ready) ready = $1;
                                f = ready / cores; if (f < 1) f = 1; printf "%d", f * 100 }' /proc/loadavg
}

# Started means its window is on the display: only then is it asked to quit,
# however long the machine takes to get it there (20 s on an idle machine).
spent=0
until xwininfo -root -tree 2>/dev/null | grep -q '"Kelvane"'; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited before its window showed:"; cat "$home/out.txt"; exit 1
    fi
    spent=$((spent + 10000 / $(patience)))
    if [ "$spent" -gt 200000 ]; then
        echo "the application's window did not show within 20 s (more on this busy machine):"
        cat "$home/out.txt"; kill -9 "$pid"; exit 1
    fi
    sleep 0.1
done

# Quitting takes well under 10 s on an idle machine; each tenth of a second
# counts less on a busy one.
kill -INT "$pid"
spent=0
while kill -0 "$pid" 2>/dev/null; do
    spent=$((spent + 10000 / $(patience)))
    if [ "$spent" -gt 10000 ]; then
        echo "the application did not quit within 10 s (more on this busy machine)"; kill -9 "$pid"; exit 1
    fi
    sleep 0.1
done
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the application quit with status $status:"; cat "$home/out.txt"; exit 1
fi
echo "started and quit cleanly"
