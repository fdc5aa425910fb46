# Checks a capture of kelvane_midi_capture against the host's tempo map: the
# saved pattern plays a note on every beat (notes 36, 40, 44, 48, again and
# again), so note-on i must fall on beat i of the map, in that order.
#
#   awk -v map="120 4:137 8:90" -v tolerance=1 -v least=12 [-v fromFirst=1] -f check_beats.awk capture.txt
#
# map: the tempo from the start, then the changes as beat:bpm. tolerance:
# the largest error in frames (the host may round the position it hands
# over). fromFirst=1: the capture's own frames are counted from the first
# note (a host whose transport frame the capture cannot see); otherwise the
# transport frame of each event is used, and the transport must be rolling.

function hex(text,    i, value) {
    value = 0
    for (i = 1; i <= length(text); i++)
        value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
    return value
}

# The transport frame of a beat under the tempo map.
function frameOf(beat,    k, frame) {
    frame = 0
    for (k = 1; k < sections && startBeat[k + 1] <= beat; k++)
        frame += (startBeat[k + 1] - startBeat[k]) * 60 * rate / bpm[k]
    return frame + (beat - startBeat[k]) * 60 * rate / bpm[k]
}

BEGIN {
    if (rate == "") rate = 48000
    sections = split(map, entries, " ")
    startBeat[1] = 0
    bpm[1] = entries[1]
    for (k = 2; k <= sections; k++) {
        split(entries[k], change, ":")
        startBeat[k] = change[1]
        bpm[k] = change[2]
    }
    count = 0
}

/^frame=/ {
    split($0, parts, "bytes=")
    if (split(parts[2], b, " ") < 3) next
    status = hex(b[1]); note = hex(b[2]); velocity = hex(b[3])
    if (int(status / 16) != 9 || velocity == 0) next
    split($1, f, "="); split($2, r, "="); split($3, t, "=")
    rolling[count] = fromFirst ? 1 : r[2]
    at[count] = fromFirst ? f[2] + 0 : t[2] + 0
    notes[count] = note
    count++
}

END {
    printf "note-ons recorded: %d\n", count
    if (count < least) { print "FAIL: fewer than " least " notes"; exit 1 }
    bad = 0
    for (i = 0; i < count; i++) {
        expected = 36 + 4 * (i % 4)
        beatFrame = frameOf(i)
        error = (fromFirst ? at[i] - at[0] : at[i]) - beatFrame
        if (rolling[i] != 1 || error > tolerance || error < -tolerance || notes[i] != expected) {
            printf "  note %d: frame %d, note %d, rolling %s (expected beat %d at frame %.2f, note %d)\n", i, at[i], notes[i], rolling[i], i, beatFrame, expected
            bad++
        } else {
            printf "  note %d on beat %d: %+.2f frames\n", i, i, error
        }
    }
    if (bad > 0) { print "FAIL"; exit 1 }
    print "every note on its beat of the host's tempo map, in the pattern order"
}
