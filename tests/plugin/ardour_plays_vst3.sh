#!/bin/sh
# The VST3 plug-in in a real host: headless Ardour (ardour7-lua) on a JACK
# server with the dummy backend, a MIDI track at 120 BPM with "Kelvane MIDI"
# on it, restored from a saved state whose pattern plays a note on every
# beat (notes 36, 40, 44, 48). The track's MIDI output is recorded while Ardour
# rolls 4 s from the start: the notes must come 24000 samples apart (Ardour
# gives the plug-in its position rounded to 1/1920 beat: up to 13 samples
# off), in the pattern's order, none twice.
#
# Usage: ardour_plays_vst3.sh <Kelvane MIDI.vst3> <kelvane_plugin_state> <kelvane_midi_capture> <lua script>
# Exit 77 (skipped) when Ardour or JACK is not installed.
set -u
bundle=$(cd "$1" && pwd)
state_tool=$2
capture_tool=$3
lua_script=$4

for program in ardour7-lua jackd jack_wait jack_lsp; do
    command -v "$program" > /dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "the Ardour VST3 scanner is not installed"; exit 77; }

. "$(dirname "$0")/jack_host.sh"
work=$(mktemp -d)
cleanup() {
    stop_children
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A home of its own: Ardour keeps its settings and its VST3 list there, and
# the plug-in its per-user settings. Ardour lists a VST3 bundle only once its scanner has seen it at the
# very path Ardour finds it.
export HOME="$work/home"
export JACK_DEFAULT_SERVER="kelvane-ardour-$$"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.vst3"
bundle_name=$(basename "$bundle")
ln -s "$bundle" "$HOME/.vst3/$bundle_name"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$HOME/.vst3/$bundle_name" > "$work/scan.txt" 2>&1
class_id=$(sed -n 's/.*VST3Info uid="\([0-9A-F]*\)".*/\1/p' "$work/scan.txt" | head -n 1)
[ -n "$class_id" ] || { echo "the scanner did not find the plug-in"; cat "$work/scan.txt"; exit 1; }

start_jack

# ardour7-lua now and then crashes while it sets up a session: try again.
ardour() {
    for attempt in 1 2 3; do
        # A busy machine now and then loses the server or the capture client
        # between steps: bring back what went before the roll.
        if [ "$1" = roll ] && ! jack_lsp capture:in 2> /dev/null | grep -q .; then
            echo "the JACK server or the capture client went away: starting them again"
            kill "$capture" 2> /dev/null
            jack_running || start_jack
            start_capture
        fi
        STEP=$1 SESSION_DIR="$work/session" PLUGIN_NAME="Kelvane MIDI" BPM=120 \
            CAPTURE_PORT=capture:in ROLL_SECONDS=4 \
            timeout 120 ardour7-lua "$lua_script" > "$work/ardour-$1.txt" 2>&1
        status=$?
        grep -E "^(plug-in|track output|stopped|the|no)" "$work/ardour-$1.txt"
        # A roll counts only when the track reached the capture port and the
        # transport moved; a stalled engine on a busy machine gets another go.
        if [ "$status" -eq 0 ] && grep -q "^done" "$work/ardour-$1.txt"; then
            [ "$1" != roll ] && return 0
            grep -q "^track output .*: 0$" "$work/ardour-$1.txt" \
                && ! grep -q "^stopped at sample 0$" "$work/ardour-$1.txt" && return 0
        fi
        echo "ardour7-lua ($1) ended with $status (attempt $attempt)"
        [ "$1" = create ] && rm -rf "$work/session"
    done
    grep -v "^ALSA lib" "$work/ardour-$1.txt" | tail -n 30
    return 1
}

# A session with the plug-in on a MIDI track; its saved state then becomes
# the one with the pattern (Ardour keeps a VST3 plug-in's state as the base64
# of a preset file).
ardour create || exit 1
"$state_tool" vst3 "$work/state.vstpreset" "$class_id" || exit 1
chunk=$(base64 -w 0 "$work/state.vstpreset")
grep -q "<chunk>" "$work/session/kelvane.ardour" || { echo "the session holds no plug-in state"; exit 1; }
sed -i "s|<chunk>[^<]*</chunk>|<chunk>$chunk</chunk>|" "$work/session/kelvane.ardour"

start_capture() {
    "$capture_tool" -n capture -t 60 > "$work/capture.txt" 2>&1 &
    capture=$!
    pids="$capture $pids"
    wait_for_capture
}
start_capture

ardour roll || exit 1

kill -INT "$capture"
wait "$capture"

awk -v spacing=24000 -v tolerance=13 -v least=8 '
    BEGIN { count = 0 }
    function hex(text,    i, value) {
        value = 0
        for (i = 1; i <= length(text); i++)
            value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
        return value
    }
    /^frame=/ {
        split($0, parts, "bytes=")
        if (split(parts[2], b, " ") < 3) next
        status = hex(b[1]); note = hex(b[2]); velocity = hex(b[3])
        if (int(status / 16) != 9 || velocity == 0) next
        sub("frame=", "", $1)
        at[count] = $1 + 0
        notes[count] = note + 0
        count++
    }
    END {
        printf "note-ons recorded: %d\n", count
        if (count < least) { print "FAIL: fewer than " least " notes"; exit 1 }
        bad = 0
        for (i = 0; i < count; i++) {
            offset = at[i] - at[0]
            beat = int(offset / spacing + 0.5)
            error = offset - beat * spacing
            expected = 36 + 4 * (beat % 4)
            if (error > tolerance || error < -tolerance || beat != i || notes[i] != expected) {
                printf "  note %d: %d samples after the first, note %d (expected beat %d, note %d)\n", i, offset, notes[i], i, expected
                bad++
            }
        }
        if (bad > 0) { print "FAIL"; exit 1 }
        print "every note on its beat, in the pattern order"
    }' "$work/capture.txt"
