#!/bin/sh
# The LV2 plug-in in a real host: jalv on a JACK server with the dummy
# backend, restored from a saved state whose pattern plays a note on every
# beat (notes 36, 40, 44, 48). A timebase master rolls the JACK transport at
# 120 BPM from frame 0 for 4 s, and the plug-in's MIDI output is recorded
# with the transport frame of every event. jalv tells the plug-in where the
# transport is only when it starts, stops or jumps (and never in beats), so
# the plug-in must count on from there: every note must fall exactly on a
# beat of the transport (24000 frames apart), in the pattern's order.
#
# Usage: jalv_follows_transport.sh <folder holding the .lv2 bundle> <plug-in URI>
#            <kelvane_plugin_state> <kelvane_transport_master> <kelvane_midi_capture>
# Exit 77 (skipped) when jalv or JACK is not installed.
set -u
lv2_dir=$(cd "$1" && pwd)
uri=$2
state_tool=$3
transport_tool=$4
capture_tool=$5

for program in jalv jackd jack_wait jack_lsp; do
    command -v "$program" > /dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done

. "$(dirname "$0")/jack_host.sh"
work=$(mktemp -d)
cleanup() {
    exec 3>&- 2> /dev/null
    stop_children
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

export HOME="$work/home"
export JACK_DEFAULT_SERVER="kelvane-jalv-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$lv2_dir"
mkdir -p "$HOME"

"$state_tool" lv2 "$work/state" "$uri" || exit 1

start_jack

# jalv reads commands from its standard input and leaves when it closes: it
# gets a pipe that stays open until the end (no other child may hold it).
mkfifo "$work/jalv.in"
jalv -n kelvane -x -l "$work/state" "$uri" < "$work/jalv.in" > "$work/jalv.txt" 2>&1 &
jalv=$!
pids="$jalv $pids"
exec 3> "$work/jalv.in"

port=""
for i in $(seq 1 100); do
    port=$(jack_lsp -t kelvane: 2> /dev/null | awk '/^[^\t]/ { name = $0 } /midi/ { print name }' | grep -i "out" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$jalv" 2> /dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { echo "jalv shows no MIDI output"; cat "$work/jalv.txt"; exit 1; }

"$capture_tool" -n capture -t 7 -c "$port" 3>&- > "$work/capture.txt" 2>&1 &
capture=$!
pids="$capture $pids"
wait_for_capture

"$transport_tool" -b 120 -w 0.5 -t 4 3>&- || { echo "the transport did not roll"; exit 1; }
wait "$capture"

awk -v spacing=24000 -v least=8 '
    function hex(text,    i, value) {
        value = 0
        for (i = 1; i <= length(text); i++)
            value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
        return value
    }
    BEGIN { count = 0 }
    /^frame=/ {
        split($0, parts, "bytes=")
        if (split(parts[2], b, " ") < 3) next
        status = hex(b[1]); note = hex(b[2]); velocity = hex(b[3])
        if (int(status / 16) != 9 || velocity == 0) next
        split($2, r, "="); split($3, t, "=")
        rolling[count] = r[2]
        at[count] = t[2] + 0
        notes[count] = note
        count++
    }
    END {
        printf "note-ons recorded: %d\n", count
        if (count < least) { print "FAIL: fewer than " least " notes"; exit 1 }
        bad = 0
        for (i = 0; i < count; i++) {
            expected = 36 + 4 * (i % 4)
            if (rolling[i] != 1 || at[i] != i * spacing || notes[i] != expected) {
                printf "  note %d: transport frame %d, note %d, rolling %s (expected frame %d, note %d)\n", i, at[i], notes[i], rolling[i], i * spacing, expected
                bad++
            }
        }
        if (bad > 0) { print "FAIL"; exit 1 }
        print "every note on its beat of the transport, in the pattern order"
    }' "$work/capture.txt"
