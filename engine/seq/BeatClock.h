#pragma once

// Ticks the whole beats (quarter notes) that begin in each stretch of an
// audio block; the kick drum is struck on them. Audio thread only; allocates
// nothing.

#include "engine/seq/SeqTypes.h"

#include <cstdint>

namespace zarn::seq
{
struct BeatClock
{
    std::int64_t lastBeat = -1; // the last whole beat ticked
    double lastEnd = -1.0;      // quarter-note position at the end of the previous stretch
    bool started = false;

    /** Appends to `beats` the sample offsets (plus baseOffset) of the whole
        beats that begin in the stretch; `count` is in-out and never passes
        min (capacity, 16). A beat that fell within one sample before the
        stretch ticks at offset 0; a host loop of a whole number of beats
        wraps without ticking a beat twice. Nothing for more than a beat a
        sample or a position more than 1e12 quarter notes from 0. */
    void segment (const BlockTiming& timing, int baseOffset, int* beats, int capacity, int& count) noexcept;

    /** Called whenever the transport does not play. */
    void reset() noexcept { *this = BeatClock {}; }
};
} // namespace zarn::seq
