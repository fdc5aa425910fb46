#!/bin/sh
# Asks lilv (the library LV2 hosts load plug-ins with) to describe the built
# bundle: the plug-in must be found under its absolute URI, named
# "Kelvane MIDI", and have MIDI (atom) ports but no audio port.
set -u
bundle_dir="$1"
uri="$2"
out=$(LV2_PATH="$bundle_dir" lv2info "$uri" 2>&1)
status=$?
fail() { echo "$1"; echo "$out"; exit 1; }
[ "$status" -eq 0 ] || fail "lv2info failed ($status)"
echo "$out" | grep -q "Name:  *Kelvane MIDI$" || fail "the plug-in is not named Kelvane MIDI"
echo "$out" | grep -q "atom#AtomPort" || fail "no MIDI (atom) port"
if echo "$out" | grep -q "AudioPort"; then fail "a MIDI effect must have no audio port"; fi
echo "described as a MIDI effect"
