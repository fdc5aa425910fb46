# Checks the note-ons a plug-in sent against its host's own grid. The saved
# pattern plays a note on every beat (notes 36, 40, 44, 48, again and again),
# so the note-on heard at a beat k of the song is 36 + 4 * (k % 4).
#
#   awk -v tolerance=13 -v least=12 -f check_grid.awk grid.txt events.txt
#
# grid.txt: the host's frame of each beat, one line "beat <k> <frame>" each
# (as the host itself places them). events.txt: one line per MIDI event,
#   frame=<running frame> rolling=<1|0> tframe=<frame in the song> bytes=<hex ...>
# (kelvane_midi_capture writes these; so does the Ardour script). Within a
# stretch of the song played without a jump (the song's frame minus the
# running frame stays the same) the notes must fall on successive beats, none
# left out and none twice, each within `tolerance` frames of its beat and
# with its beat's note. At least `least` note-ons must be heard. The worst
# error of each stretch is printed, besides the worst of all.
#
# With -v free=1 a stretch may start on any sixteenth of the song and with
# any note of the pattern (after a change of meter, a start counts the bars
# before at the meter of the place): its notes must then fall 4 sixteenths
# apart, each within `tolerance` frames of its sixteenth, in the pattern's
# order.

function hex(text,    i, value) {
    value = 0
    for (i = 1; i <= length(text); i++)
        value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
    return value
}

# The beat nearest to a frame of the song; with `free`, the sixteenth.
function nearest(frame,    lo, hi, mid) {
    lo = 0; hi = lastBeat
    while (hi - lo > 1) {
        mid = int((lo + hi) / 2)
        if (grid[mid] <= frame) lo = mid; else hi = mid
    }
    if (free)
        return 4 * lo + int((frame - grid[lo]) / (grid[lo + 1] - grid[lo]) * 4 + 0.5)
    return frame - grid[lo] <= grid[hi] - frame ? lo : hi
}

# The frame of beat k; with `free`, of sixteenth k.
function placeOf(k,    beat) {
    if (! free)
        return grid[k]
    beat = int(k / 4)
    return grid[beat] + (k - 4 * beat) * (grid[beat + 1] - grid[beat]) / 4
}

FNR == NR {
    if ($1 == "beat") {
        grid[$2 + 0] = $3 + 0
        if ($2 + 0 > lastBeat) lastBeat = $2 + 0
    }
    next
}

/^frame=/ {
    split($0, parts, "bytes=")
    if (split(parts[2], b, " ") < 3) next
    status = hex(b[1]); note = hex(b[2]); velocity = hex(b[3])
    if (int(status / 16) != 9 || velocity == 0) next
    split($1, f, "="); split($2, r, "="); split($3, t, "=")
    frame = f[2] + 0; song = t[2] + 0
    if (r[2] != 1) {
        printf "  a note-on while the host stood: frame %d, note %d\n", song, note
        bad++
        next
    }

    stretch = song - frame
    fresh = count == 0 || stretch != lastStretch
    k = nearest(song)
    if (fresh) {
        stretches++
        stretchFrom[stretches] = free ? k / 4 : k
    }
    error = song - placeOf(k)
    if (free)
        wrong = ! fresh && (k != lastK + 4 || note != 36 + 4 * ((lastNote - 36) / 4 + 1) % 16)
    else
        wrong = note != 36 + 4 * (k % 4) || (! fresh && k != lastK + 1)
    wrong = wrong || error > tolerance || error < -tolerance
    printf "  note %d at frame %d: %s %d, %+.2f frames%s%s\n", count, song, free ? "sixteenth" : "beat", k, error, fresh ? " (after a jump)" : "", wrong ? "  <- WRONG" : ""
    if (wrong) bad++
    if (error > worst) worst = error
    if (-error > worst) worst = -error
    stretchNotes[stretches]++
    if (error > stretchWorst[stretches]) stretchWorst[stretches] = error
    if (-error > stretchWorst[stretches]) stretchWorst[stretches] = -error
    lastStretch = stretch
    lastK = k
    lastNote = note
    count++
}

END {
    if (lastBeat == 0) { print "FAIL: no grid"; exit 1 }
    for (i = 1; i <= stretches; i++)
        printf "stretch %d from beat %d: %d note-ons, at most %.2f frames off\n", i, stretchFrom[i], stretchNotes[i], stretchWorst[i] + 0
    printf "note-ons heard: %d in %d stretches without a jump; at most %.2f frames off the host's grid (tolerance %s)\n", count, stretches, worst, tolerance
    if (count < least) { print "FAIL: fewer than " least " notes"; exit 1 }
    if (bad > 0) { print "FAIL"; exit 1 }
    print "every note on its beat of the host's grid, in the pattern order"
}
