#!/bin/sh
# The plug-in in a real host: headless Ardour (ardour7-lua) on a JACK server
# with the dummy backend, a MIDI track with "Kelvane MIDI" on it, as a VST3
# (which Ardour tells its position in quarter notes) or as an LV2 (which
# Ardour tells its sample, tempo, bar and beat, on every block), restored from
# a saved state whose pattern plays a note on every beat (notes 36, 40, 44,
# 48). The session has a tempo map and a loop range, and plays a plan of rolls
# (tests/plugin/ardour_session.lua). A probe after the plug-in on the track
# (tests/plugin/ardour_probe.lua) notes every MIDI event with the sample in
# the song where Ardour played it; the notes must fall on the beats of
# Ardour's own tempo map, within the tolerance (Ardour counts positions in
# 1/1920 of a beat: up to 13 samples at 120 BPM), in the pattern's order
# (tests/plugin/check_grid.awk).
#
# With "fresh" after the meters (LV2 only), every roll but the first also
# gets a fresh instance of the plug-in, given the same state through an LV2
# preset, on a track of its own, made while the transport stands before
# that roll: each located start must play as that fresh instance, note for
# note, every note on Ardour's sixteenths (tests/plugin/check_located.awk).
#
# Usage: ardour_plays.sh VST3 <Kelvane MIDI.vst3> <kelvane_plugin_state> <tempo map> <plan> <loop> <tolerance> <least note-ons> [<meters>]
#        ardour_plays.sh LV2 <folder holding the .lv2 bundle> <plug-in URI> <kelvane_plugin_state> <tempo map> <plan> <loop> <tolerance> <least note-ons> [<meters> [fresh|free]]
# ("free": a stretch after a jump may start on any sixteenth with any note of
# the pattern, see tests/plugin/check_grid.awk.)
# (tempo map, plan, loop and meters as ardour_session.lua reads them; the loop
# may be empty.) Exit 77 (skipped) when Ardour or JACK is not installed.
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
tempo_map=$2
plan=$3
loop=$4
tolerance=$5
least=$6
meters=${7:-}
fresh=${8:-}
here=$(cd "$(dirname "$0")" && pwd)

. "$here/jack_host.sh"
require_programs ardour7-lua jackd jack_wait jack_lsp
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ "$format" = LV2 ] || [ -x "$scanner" ] || { echo "the Ardour VST3 scanner is not installed"; exit 77; }

# Ardour keeps its settings, its VST3 list and the user's Lua scripts (the
# probe) in the home of the run. Ardour lists a VST3 bundle only once its
# scanner has seen it at the very path Ardour finds it; it finds LV2 bundles
# on LV2_PATH, which replaces its own search path.
begin_private_run "kelvane-ardour-$$"
mkdir -p "$HOME/.config/ardour7/scripts"
cp "$here/ardour_probe.lua" "$HOME/.config/ardour7/scripts/"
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

# A step of this test's session (see ardour() in jack_host.sh).
fresh_preset=""
ardour_once() {
    STEP=$1 SESSION_DIR="$work/session" PLUGIN_NAME="$plugin_name" PLUGIN_TYPE="$format" \
        TEMPO_MAP="$tempo_map" METERS="$meters" LOOP="$loop" PLAN="$plan" FRESH_PRESET="$fresh_preset" \
        ardour_lua "$1"
}

# A session with the plug-in on a MIDI track; its saved state then becomes
# the one with the pattern, and its range the loop. Ardour keeps a VST3
# plug-in's state in the session file as the base64 of a preset file, and an
# LV2 plug-in's in a state folder beside it, where JUCE's wrapper keeps it as
# base64 text.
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
# The fresh instances' state: the same saved state as an LV2 preset, in a
# bundle of its own on LV2_PATH (Ardour reads its presets when it starts).
if [ "$fresh" = fresh ]; then
    fresh_preset="Kelvane pattern"
    presets="$work/presets/kelvane-pattern.lv2"
    mkdir -p "$presets"
    sed 's|a pset:Preset ;|a pset:Preset ;\n    <http://www.w3.org/2000/01/rdf-schema#label> "Kelvane pattern" ;|' "$work/state/state.ttl" > "$presets/pattern.ttl"
    cat > "$presets/manifest.ttl" << EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<pattern.ttl>
    a pset:Preset ;
    lv2:appliesTo <$uri> ;
    rdfs:label "Kelvane pattern" ;
    rdfs:seeAlso <pattern.ttl> .
EOF
    export LV2_PATH="$work/presets:$LV2_PATH"
fi
if [ -n "$loop" ]; then
    grep -q 'flags="IsRangeMarker"' "$work/session/kelvane.ardour" || { echo "the session holds no range for the loop"; exit 1; }
    sed -i 's|flags="IsRangeMarker"|flags="IsAutoLoop"|' "$work/session/kelvane.ardour"
fi

# A roll counts only when every MIDI event reached the probe while the
# transport moved; a stalled engine on a busy machine gets another go.
for attempt in 1 2 3; do
    ardour roll || exit 1
    grep -q "^frame=" "$work/ardour-roll.txt" && break
    echo "the probe heard nothing (attempt $attempt)"
done

if [ "$fresh" = fresh ]; then
    grep "^fresh " "$work/ardour-roll.txt" > "$work/fresh.txt"
    grep "^frame=" "$work/ardour-roll.txt" > "$work/located.txt"
    awk -v tolerance="$tolerance" -f "$here/check_located.awk" "$work/ardour-roll.txt" "$work/located.txt" "$work/fresh.txt"
    exit
fi
awk -v tolerance="$tolerance" -v least="$least" -v free="$([ "$fresh" = free ] && echo 1 || echo 0)" -f "$here/check_grid.awk" "$work/ardour-roll.txt" "$work/ardour-roll.txt"
