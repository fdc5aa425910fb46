#!/bin/sh
# The LV2 plug-in in a real host: jalv on a JACK server with the dummy
# backend, restored from a saved state whose pattern plays a note on every
# quarter note (notes 36, 40, 44, 48). A timebase master
# (kelvane_transport_master) drives the JACK transport through a tempo map, a
# meter map and a plan of rolls, jumps and loops (see the tool), and the
# plug-in's MIDI output is recorded with the transport frame of every event.
# jalv tells the plug-in where the transport is (its frame, tempo, bar and
# beat, the beat rounded down to 1/1920) only when it starts, stops, jumps or
# changes tempo, so the plug-in
# counts on from there: every note must fall on its beat of the master's grid
# within the tolerance, in the pattern's order (tests/plugin/check_grid.awk).
#
# Usage: jalv_follows_transport.sh <folder holding the .lv2 bundle> <plug-in URI>
#            <kelvane_plugin_state> <kelvane_transport_master> <kelvane_midi_capture>
#            <tempo map> <plan> <tolerance in frames> <least note-ons> [<meters> [free]]
# With "free" a stretch after a jump may start on any sixteenth with any note
# of the pattern (tests/plugin/check_grid.awk). Exit 77 (skipped) when jalv
# or JACK is not installed.
set -u
lv2_dir=$(cd "$1" && pwd)
uri=$2
state_tool=$3
transport_tool=$4
capture_tool=$5
tempo_map=$6
plan=$7
tolerance=$8
least=$9
meters=${10:-4/4}
free=0
[ "${11:-}" = free ] && free=1

. "$(dirname "$0")/jack_host.sh"
require_programs jalv jackd jack_wait jack_lsp

begin_private_run "kelvane-jalv-$$"
export LV2_PATH="$lv2_dir"

"$state_tool" lv2 "$work/state" "$uri" || exit 1

start_jack

start_jalv "$work/state" "$uri"
start_capture

# The server waits for every client in each cycle, so a busy machine slows the
# rolls down: the master waits for places, not for times. It leaves once the
# server has run cycles past the last stop, so the capture has heard every
# note (on its way out it prints all it holds).
# A server whose cycles stopped would keep it waiting: it gets 240 s.
timeout 240 "$transport_tool" -m "$tempo_map" -s "$meters" -p "$plan" 3>&- > "$work/grid.txt" || { echo "the transport did not roll"; cat "$work/grid.txt"; exit 1; }
grep "^roll" "$work/grid.txt"
kill -INT "$capture"
wait "$capture"

awk -v tolerance="$tolerance" -v least="$least" -v free="$free" -f "$(dirname "$0")/check_grid.awk" "$work/grid.txt" "$work/capture.txt"
