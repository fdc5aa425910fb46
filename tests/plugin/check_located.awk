# Checks that a located start plays as a fresh instance started there. The
# saved pattern plays a note on every quarter note of its own count (notes
# 36, 40, 44, 48, again and again).
#
#   awk -v tolerance=13 [-v apart=1] -f check_located.awk rolls.txt located.txt fresh.txt
#
# rolls.txt: the host's frame of each beat ("beat <k> <frame>", quarter notes
# of the song), a line "roll <plan item>" for each roll in order, and, for a
# host that counts its own samples per track, the running samples between
# which each roll fell ("roll <n> from run <a> to <b>").
# located.txt: every MIDI event of the instance that played every roll,
#   frame=<running frame> rolling=<1|0> tframe=<frame in the song> bytes=<hex ...>
# and, where the host has no run count of its own, each start and stop of
# the transport as the capture saw it in the server's cycles,
#   transport frame=<running frame> rolling=<1|0> tframe=<frame in the song>
# (the n-th start begins roll n-1: every roll must have its start).
# fresh.txt: the same of the fresh instances, each line led by "fresh <n>":
# the fresh instance of roll n (the first roll, numbered 0, has none).
#
# Every note-on of a roll must fall on a sixteenth of the song within
# `tolerance` frames, each 4 sixteenths after the one before with the next
# note of the pattern (none left out, none twice); and in every roll but the
# first, the fresh instance's note-ons must be the same notes at the same
# places in the song, within `apart` frames (1 unless given).

function hex(text,    i, value) {
    value = 0
    for (i = 1; i <= length(text); i++)
        value = value * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
    return value
}

# The frame of the song's sixteenth j.
function sixteenth(j,    k) {
    k = int(j / 4)
    return grid[k] + (j - 4 * k) * (grid[k + 1] - grid[k]) / 4
}

# The sixteenth nearest to a frame of the song.
function nearest(frame,    lo, hi, mid, j) {
    lo = 0; hi = lastBeat
    while (hi - lo > 1) {
        mid = int((lo + hi) / 2)
        if (grid[mid] <= frame) lo = mid; else hi = mid
    }
    j = 4 * lo + int((frame - grid[lo]) / (grid[lo + 1] - grid[lo]) * 4 + 0.5)
    return j
}

# A note-on line "frame=... rolling=... tframe=... bytes=..." from field
# `first` on: sets noteFrame, noteSong, noteRolling, noteNumber; false when
# it is not a note-on.
function readNote(first,    f, r, t, b, parts, line, i) {
    line = ""
    for (i = first; i <= NF; i++) line = line " " $i
    split(line, parts, "bytes=")
    if (split(parts[2], b, " ") < 3) return 0
    if (int(hex(b[1]) / 16) != 9 || hex(b[3]) == 0) return 0
    split($(first), f, "="); split($(first + 1), r, "="); split($(first + 2), t, "=")
    noteFrame = f[2] + 0; noteRolling = r[2] + 0; noteSong = t[2] + 0; noteNumber = hex(b[2])
    return 1
}

BEGIN { if (apart == "") apart = 1; file = 0; rolls = 0; planned = 0; starts = 0 }
FNR == 1 { file++ }

file == 1 && $1 == "beat" {
    grid[$2 + 0] = $3 + 0
    if ($2 + 0 > lastBeat) lastBeat = $2 + 0
    next
}
file == 1 && /^roll [0-9]+ from run / { from[$2 + 0] = $5 + 0; to[$2 + 0] = $7 + 0; if ($2 + 1 > rolls) rolls = $2 + 1; next }
file == 1 && /^roll / { planned++; next }
file == 1 { next }

# A start of the transport begins the next roll.
file == 2 && $1 == "transport" {
    split($3, t, "=")
    if (t[2] + 0 == 1) starts++
    next
}

file == 2 {
    if (! readNote(1)) next
    if (! noteRolling) { printf "  a note-on while the host stood: frame %d, note %d\n", noteSong, noteNumber; bad++; next }
    if (rolls > 0) {
        for (r = 0; r < rolls; r++)
            if (noteFrame >= from[r] && noteFrame <= to[r]) break
    } else
        r = starts > 0 ? starts - 1 : planned
    if (r >= (rolls > 0 ? rolls : planned)) { printf "  a note-on outside every roll: frame %d, note %d\n", noteSong, noteNumber; bad++; next }
    n = located[r]++
    locatedSong[r, n] = noteSong; locatedNote[r, n] = noteNumber
    next
}

file == 3 && $1 == "fresh" && $3 != "transport" {
    r = $2 + 0
    if (! readNote(3)) next
    if (! noteRolling) { printf "  a note-on of the fresh instance while the host stood: frame %d\n", noteSong; bad++; next }
    n = fresh[r]++
    freshSong[r, n] = noteSong; freshNote[r, n] = noteNumber
    next
}

END {
    if (lastBeat == 0) { print "FAIL: no grid"; exit 1 }
    if (rolls == 0) {
        if (starts != planned) { printf "FAIL: the capture heard the transport start %d times for %d rolls\n", starts, planned; exit 1 }
        rolls = planned
    }
    if (rolls < 2) { print "FAIL: fewer than two rolls"; exit 1 }
    for (r = 0; r < rolls; r++) {
        worstGrid = 0; worstApart = 0
        for (n = 0; n < located[r]; n++) {
            j = nearest(locatedSong[r, n])
            error = locatedSong[r, n] - sixteenth(j)
            if (error < 0) error = -error
            if (error > worstGrid) worstGrid = error
            wrong = error > tolerance
            if (n > 0 && (j != lastJ + 4 || locatedNote[r, n] != 36 + 4 * ((lastIndex + 1) % 4))) wrong = 1
            if (wrong) {
                printf "  roll %d, note %d at frame %d (sixteenth %d, %+.2f frames): out of the grid or the pattern's order  <- WRONG\n", r, locatedNote[r, n], locatedSong[r, n], j, locatedSong[r, n] - sixteenth(j)
                bad++
            }
            if (n == 0) { firstJ = j; firstNote = locatedNote[r, n] }
            lastJ = j; lastIndex = (locatedNote[r, n] - 36) / 4
        }
        if (located[r] < 2) { printf "  roll %d: %d note-ons  <- too few\n", r, located[r]; bad++ }
        if (r > 0) {
            if (fresh[r] != located[r]) {
                printf "  roll %d: %d note-ons located, %d fresh  <- WRONG\n", r, located[r], fresh[r]
                bad++
            }
            for (n = 0; n < located[r] && n < fresh[r]; n++) {
                d = locatedSong[r, n] - freshSong[r, n]
                if (d < 0) d = -d
                if (d > worstApart) worstApart = d
                if (d > apart || locatedNote[r, n] != freshNote[r, n]) {
                    printf "  roll %d, note-on %d: located %d at frame %d, fresh %d at frame %d  <- WRONG\n", r, n, locatedNote[r, n], locatedSong[r, n], freshNote[r, n], freshSong[r, n]
                    bad++
                }
            }
        }
        # Which step of the pattern the roll's first note is, against the
        # song's own quarter notes: 0 where the song is.
        if (located[r] > 0)
            printf "roll %d: %d note-ons from sixteenth %d (note %d, %+d sixteenths off the song's count), at most %.2f frames off the grid%s\n", r, located[r], firstJ, firstNote, (((firstNote - 36) / 4 * 4 - firstJ) % 16 + 16) % 16, worstGrid, (r > 0 ? sprintf ("; the fresh instance alike, at most %.2f frames apart", worstApart) : "")
    }
    if (bad > 0) { print "FAIL"; exit 1 }
    print "every located start plays as a fresh instance started there, every note on the host's sixteenths"
}
