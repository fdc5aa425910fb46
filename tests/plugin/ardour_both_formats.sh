#!/bin/sh
# Both formats of the plug-in in one host process: headless Ardour
# (ardour7-lua) on a JACK server with the dummy backend, a session with two
# MIDI tracks, "Kelvane MIDI" as a VST3 on the first and as an LV2 on the
# second, each followed by a probe (tests/plugin/ardour_probe.lua). The
# session is made and saved, given a saved state whose pattern plays a note
# on every beat (notes 36, 40, 44, 48) in both plug-ins, then opened, rolled
# and saved twice (tests/plugin/ardour_session.lua). Saving asks both
# plug-ins for their state in one process: Ardour must never die there, and
# after each reopening both must play their notes on the beats of Ardour's
# own tempo map, within the tolerance, in the pattern's order
# (tests/plugin/check_grid.awk).
#
# Usage: ardour_both_formats.sh <folder holding the .lv2 bundle> <plug-in URI> <Kelvane MIDI.vst3>
#                               <kelvane_plugin_state> <tempo map> <plan> <tolerance> <least note-ons>
# (tempo map and plan as ardour_session.lua reads them.) Exit 77 (skipped)
# when Ardour or JACK is not installed.
set -u
lv2_bundles=$(cd "$1" && pwd)
uri=$2
vst3_bundle=$(cd "$3" && pwd)
state_tool=$4
tempo_map=$5
plan=$6
tolerance=$7
least=$8
here=$(cd "$(dirname "$0")" && pwd)

. "$here/jack_host.sh"
require_programs ardour7-lua jackd jack_wait jack_lsp
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "the Ardour VST3 scanner is not installed"; exit 77; }

# Ardour finds the probe among the user's Lua scripts, the LV2 bundle on
# LV2_PATH (which replaces its own search path) and lists the VST3 bundle
# once its scanner has seen it at the very path Ardour finds it.
begin_private_run "kelvane-ardour-both-$$"
mkdir -p "$HOME/.config/ardour7/scripts" "$HOME/.vst3"
cp "$here/ardour_probe.lua" "$HOME/.config/ardour7/scripts/"
export LV2_PATH="$lv2_bundles:/usr/lib/lv2"
vst3_name=$(basename "$vst3_bundle")
ln -s "$vst3_bundle" "$HOME/.vst3/$vst3_name"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$HOME/.vst3/$vst3_name" > "$work/scan.txt" 2>&1
class_id=$(sed -n 's/.*VST3Info uid="\([0-9A-F]*\)".*/\1/p' "$work/scan.txt" | head -n 1)
[ -n "$class_id" ] || { echo "the scanner did not find the VST3"; cat "$work/scan.txt"; exit 1; }

start_jack

# A step with both formats, saved at the end (see ardour() in jack_host.sh).
ardour_once() {
    STEP=$1 SESSION_DIR="$work/session" PLUGIN_NAME="Kelvane MIDI" PLUGIN_TYPE=VST3 \
        SECOND_PLUGIN_NAME="$uri" SECOND_PLUGIN_TYPE=LV2 TEMPO_MAP="$tempo_map" PLAN="$plan" SAVE=1 \
        ardour_lua "$1"
}

# Ardour keeps the VST3's state in the session file as the base64 of a
# preset file, and the LV2's in a state folder beside it, where JUCE's
# wrapper keeps it as base64 text: both become the state with the pattern.
ardour create || exit 1
"$state_tool" vst3 "$work/state.vstpreset" "$class_id" || exit 1
"$state_tool" lv2 "$work/lv2state" "$uri" || exit 1
chunk=$(base64 -w 0 "$work/state.vstpreset")
grep -q "<chunk>" "$work/session/kelvane.ardour" || { echo "the session holds no VST3 state"; exit 1; }
sed -i "s|<chunk>[^<]*</chunk>|<chunk>$chunk</chunk>|" "$work/session/kelvane.ardour"
chunk=$(sed -n 's/.*:StateString> "\([^"]*\)".*/\1/p' "$work/lv2state/state.ttl")
saved=$(grep -l "StateString" "$work"/session/plugins/*/state*/state.ttl 2> /dev/null | head -n 1)
[ -n "$chunk" ] && [ -n "$saved" ] || { echo "the session holds no LV2 state"; ls -R "$work/session"; exit 1; }
sed -i "s|StateString> \"[^\"]*\"|StateString> \"$chunk\"|" "$saved"

# Each pass opens the session the last one saved. A roll counts only when
# both probes heard their plug-in while the transport moved; a stalled
# engine on a busy machine gets another go.
status=0
for pass in 1 2; do
    for attempt in 1 2 3; do
        ardour roll || exit 1
        grep -q "^frame=" "$work/ardour-roll.txt" && grep -q "^pattern 2 frame=" "$work/ardour-roll.txt" && break
        echo "a probe heard nothing (attempt $attempt)"
    done
    grep "^beat " "$work/ardour-roll.txt" > "$work/grid.txt"
    grep "^frame=" "$work/ardour-roll.txt" > "$work/vst3.txt"
    sed -n 's/^pattern 2 //p' "$work/ardour-roll.txt" > "$work/lv2.txt"
    for format in vst3 lv2; do
        echo "the session opened again (pass $pass), the $format:"
        awk -v tolerance="$tolerance" -v least="$least" -f "$here/check_grid.awk" "$work/grid.txt" "$work/$format.txt" || status=1
    done
done
exit $status
