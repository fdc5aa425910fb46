#pragma once

// Fits the notes of one region of a MIDI file onto the 16 steps of a pattern:
// one note per step, notes moved by octaves into C0-C4, ties from long notes
// and slides from overlapping ones, with a line of text for every change it
// had to make. Pure functions: any thread.

#include "core/domain/Pattern.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::fileformat
{
/** One note read from a file, in ticks. `start` is relative to its region
    once it is in one; `length` is at least 1; `velocity` 1-127. */
struct MidiNote
{
    std::int32_t start = 0;
    std::int32_t length = 1;
    std::int32_t note = 60;
    std::int32_t velocity = 100;

    bool operator== (const MidiNote&) const = default;
};

struct ImportResult
{
    zarn::domain::Pattern pattern;
    /** One line per note left out or moved, in the order the changes were made. */
    std::vector<std::string> notes;
};

/** Puts a region's notes on steps. `base` is the pattern now in the slot the
    region goes to: the result keeps its location and the note-memory entries
    it does not use. `stepCount` above 0 is taken (limited to 1-16), else the
    count follows from `lengthTicks`; `triplet` 1 is triplet, 0 or more
    straight, negative means detect it from where the notes start. Any
    `ticksPerQuarter` works, also 1 to 3: step lengths are fractional. */
[[nodiscard]] ImportResult notesToPattern (const std::vector<MidiNote>& notes,
                                           int ticksPerQuarter,
                                           int lengthTicks,
                                           const zarn::domain::Pattern& base,
                                           int stepCount,
                                           int triplet);

/** A MIDI note number for messages: sharp names, 60 is "C4". */
[[nodiscard]] std::string noteText (int note);

} // namespace zarn::fileformat
