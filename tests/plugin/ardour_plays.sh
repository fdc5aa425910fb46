#!/bin/sh
# The plug-in in a real host: headless Ardour (ardour7-lua) on a JACK server
# with the dummy backend, a MIDI track with "Kelvane MIDI" on it, as a VST3
# (which Ardour tells its position in quarter notes) or as an LV2 (which
# hears only the time in samples and the tempo, on every block), restored
# from a saved state whose pattern plays a note on every beat (notes 36, 40,
# 44, 48). The session's tempo map changes within the roll: 120 BPM, 137 from
# beat 4, 90 from beat 8 (inside a cycle). The track's MIDI output is
# recorded while Ardour rolls from the start to beat 12.5 (sample 324100, as
# far as a busy machine lets the engine move): the notes must fall on the
# beats of that map (Ardour rounds the position it gives to 1/1920 beat: up to
# 13 samples off), in the pattern's order, none twice.
#
# Usage: ardour_plays.sh VST3 <Kelvane MIDI.vst3> <kelvane_plugin_state> <kelvane_midi_capture> <lua script>
#        ardour_plays.sh LV2 <folder holding the .lv2 bundle> <plug-in URI> <kelvane_plugin_state> <kelvane_midi_capture> <lua script>
# Exit 77 (skipped) when Ardour or JACK is not installed.
set -u
format=$1
shift
if [ "$format" = LV2 ]; then
    bundle=$(cd "$1" && pwd)
    uri=$2
    shift 2
else
    bundle=$(cd "$1" && pwd)
    shift
fi
state_tool=$1
capture_tool=$2
lua_script=$3
tempo_map="120 4:137 8:90"

for program in ardour7-lua jackd jack_wait jack_lsp; do
    command -v "$program" > /dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ "$format" = LV2 ] || [ -x "$scanner" ] || { echo "the Ardour VST3 scanner is not installed"; exit 77; }

. "$(dirname "$0")/jack_host.sh"
work=$(mktemp -d)
cleanup() {
    stop_children
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A home of its own: Ardour keeps its settings and its VST3 list there, and
# the plug-in its per-user settings. Ardour lists a VST3 bundle only once its
# scanner has seen it at the very path Ardour finds it; it finds LV2 bundles on
# LV2_PATH, which replaces its own search path.
export HOME="$work/home"
# The plug-in's support folder and the trash follow XDG variables the user
# may have set: they go into the home of its own too.
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export JACK_DEFAULT_SERVER="kelvane-ardour-$$"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME"
if [ "$format" = LV2 ]; then
    export LV2_PATH="$bundle:/usr/lib/lv2"
    plugin_name=$uri
else
    mkdir -p "$HOME/.vst3"
    bundle_name=$(basename "$bundle")
    ln -s "$bundle" "$HOME/.vst3/$bundle_name"
    LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$HOME/.vst3/$bundle_name" > "$work/scan.txt" 2>&1
    class_id=$(sed -n 's/.*VST3Info uid="\([0-9A-F]*\)".*/\1/p' "$work/scan.txt" | head -n 1)
    [ -n "$class_id" ] || { echo "the scanner did not find the plug-in"; cat "$work/scan.txt"; exit 1; }
    plugin_name="Kelvane MIDI"
fi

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
        STEP=$1 SESSION_DIR="$work/session" PLUGIN_NAME="$plugin_name" PLUGIN_TYPE="$format" \
            TEMPO_MAP="$tempo_map" CAPTURE_PORT=capture:in ROLL_SECONDS=7 ROLL_UNTIL_SAMPLE=324100 \
            timeout 120 ardour7-lua "$lua_script" > "$work/ardour-$1.txt" 2>&1
        status=$?
        grep -E "^(plug-in|track output|stopped|tempo|the|no)" "$work/ardour-$1.txt"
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
# the one with the pattern. Ardour keeps a VST3 plug-in's state in the session
# file as the base64 of a preset file, and an LV2 plug-in's in a state folder
# beside it, where JUCE's wrapper keeps it as base64 text.
ardour create || exit 1
if [ "$format" = LV2 ]; then
    "$state_tool" lv2 "$work/state" "$uri" || exit 1
    chunk=$(sed -n 's/.*:StateString> "\([^"]*\)".*/\1/p' "$work/state/state.ttl")
    saved=$(grep -l "StateString" "$work"/session/plugins/*/state*/state.ttl 2> /dev/null | head -n 1)
    [ -n "$chunk" ] && [ -n "$saved" ] || { echo "the session holds no plug-in state"; ls -R "$work/session"; exit 1; }
    sed -i "s|StateString> \"[^\"]*\"|StateString> \"$chunk\"|" "$saved"
else
    "$state_tool" vst3 "$work/state.vstpreset" "$class_id" || exit 1
    chunk=$(base64 -w 0 "$work/state.vstpreset")
    grep -q "<chunk>" "$work/session/kelvane.ardour" || { echo "the session holds no plug-in state"; exit 1; }
    sed -i "s|<chunk>[^<]*</chunk>|<chunk>$chunk</chunk>|" "$work/session/kelvane.ardour"
fi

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

awk -v map="$tempo_map" -v tolerance=13 -v least=12 -v fromFirst=1 -f "$(dirname "$0")/check_beats.awk" "$work/capture.txt"
