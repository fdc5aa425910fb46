#!/bin/sh
# A located start plays as a fresh instance started there, in a real host:
# jalv on a JACK server with the dummy backend, a timebase master
# (kelvane_transport_master) counting bars, beats and the tempo in the
# meter's beats through several changes of meter, and the plug-in restored
# with a pattern that plays a note on every quarter note (36, 40, 44, 48).
#
# One instance ("kelvane") plays every roll: first one across the changes of
# meter, then, for each start place, the transport stops, locates there and
# rolls. Beside it, for each of those rolls, a fresh instance (a jalv of its
# own, "fresh", started while the transport stands and closed after the roll)
# plays the same roll. jalv tells a plug-in its bars and beats (rounded down
# to a tick) only when the transport starts, stops, jumps or changes tempo:
# after a change of meter they count every bar before at the meter of the
# place, and a start there counts from them, whatever the instance played
# before. Every note of the two must be the same, at the same place in the
# song, and every note on the master's sixteenths within the tolerance, in
# the pattern's order (tests/plugin/check_located.awk).
#
# Usage: jalv_located_as_fresh.sh <folder holding the .lv2 bundle> <plug-in URI>
#            <kelvane_plugin_state> <kelvane_transport_master> <kelvane_midi_capture>
#            <tempo map> <meters> <first roll> <tolerance in frames> <start place>...
# (a start place is a roll "from-to" in quarter notes). Exit 77 (skipped) when
# jalv or JACK is not installed.
set -u
lv2_dir=$(cd "$1" && pwd)
uri=$2
state_tool=$3
transport_tool=$4
capture_tool=$5
tempo_map=$6
meters=$7
first_roll=$8
tolerance=$9
shift 9
here=$(cd "$(dirname "$0")" && pwd)

. "$here/jack_host.sh"
require_programs jalv jackd jack_wait jack_lsp

begin_private_run "kelvane-jalv-fresh-$$"
export LV2_PATH="$lv2_dir"

"$state_tool" lv2 "$work/state" "$uri" || exit 1

start_jack
start_jalv "$work/state" "$uri"
start_capture located
located_capture=$capture

# The master leaves after each roll; the server keeps the transport where it
# stopped. Its output (each roll and the grid) goes to $work/master.txt. The
# captures note the transport's starts and stops in the server's cycles: the
# n-th start of the located capture begins the n-th roll.
roll() {
    timeout 240 "$transport_tool" -m "$tempo_map" -s "$meters" -p "$1" 3>&- 4>&- >> "$work/master.txt" || {
        echo "the transport did not roll"
        cat "$work/master.txt"
        exit 1
    }
}

roll "$first_roll"
: > "$work/fresh.txt"
number=0
for place in "$@"; do
    number=$((number + 1))
    # A fresh instance for this roll only; the capture keeps it apart.
    start_jalv "$work/state" "$uri" fresh 4
    fresh_jalv=$jalv
    start_capture "fresh-capture" 4>&-
    roll "$place"
    kill -INT "$capture"
    wait "$capture"
    kill "$fresh_jalv" 2> /dev/null
    wait "$fresh_jalv" 2> /dev/null
    exec 4>&-
    sed "s/^/fresh $number /" "$work/fresh-capture.txt" >> "$work/fresh.txt"
done
grep "^roll" "$work/master.txt"
kill -INT "$located_capture"
wait "$located_capture"

awk -v tolerance="$tolerance" -f "$here/check_located.awk" "$work/master.txt" "$work/located.txt" "$work/fresh.txt"
