#!/bin/sh
# Asks lilv (the library LV2 hosts load plug-ins with) to describe the built
# bundle: the plug-in must be found under its absolute URI, named
# "Kelvane MIDI", and have an atom input and an atom output but no audio
# port; and the bundle's description (read with sordi) must say that both
# atom ports carry MIDI events.
set -u
bundle_dir=$(cd "$1" && pwd)
uri="$2"
out=$(LV2_PATH="$bundle_dir" lv2info "$uri" 2>&1)
status=$?
fail() { echo "$1"; echo "$out"; exit 1; }
[ "$status" -eq 0 ] || fail "lv2info failed ($status)"
echo "$out" | grep -q "Name:  *Kelvane MIDI$" || fail "the plug-in is not named Kelvane MIDI"
if echo "$out" | grep -q "AudioPort"; then fail "a MIDI effect must have no audio port"; fi

# Each port's types, one line per port: "Input Atom", "Output Atom", ...
ports=$(echo "$out" | awk '
    /^\tPort [0-9]+:/ { if (kinds != "") print kinds; kinds = ""; inport = 1; next }
    inport && /#InputPort/ { kinds = kinds " Input" }
    inport && /#OutputPort/ { kinds = kinds " Output" }
    inport && /#AtomPort/ { kinds = kinds " Atom" }
    END { if (kinds != "") print kinds }')
echo "$ports" | grep -q "Input.*Atom\|Atom.*Input" || fail "no atom input port"
echo "$ports" | grep -q "Output.*Atom\|Atom.*Output" || fail "no atom output port"

if command -v sordi > /dev/null 2>&1; then
    for ttl in "$bundle_dir"/*.lv2/dsp.ttl; do
        triples=$(sordi -o ntriples "file://$(echo "$ttl" | sed 's/ /%20/g')" 2> /dev/null)
        midi=$(echo "$triples" | awk '
            $2 == "<http://lv2plug.in/ns/ext/atom#supports>" && $3 == "<http://lv2plug.in/ns/ext/midi#MidiEvent>" { carries[$1] = 1 }
            $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" && $3 ~ /#InputPort>$/ { direction[$1] = "input" }
            $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" && $3 ~ /#OutputPort>$/ { direction[$1] = "output" }
            END { for (port in carries) print direction[port] }' | sort | tr '\n' ' ')
        [ "$midi" = "input output " ] || fail "the atom ports carrying MIDI are: $midi(expected one input and one output)"
    done
fi
echo "described as a MIDI effect with MIDI in and out"
