// Standard MIDI files and note import: what reads holds MIDI values and
// imports as valid patterns; those patterns written and imported again are
// a fixed point after one trip.

#include "FuzzCheck.h"

#include "core/files/MidiFileIO.h"

namespace
{
using namespace zarn;

// Reads the input as a MIDI file, turns each region into a pattern and checks that writing and
// importing those patterns settles after one trip. import checks the reader's values and fits the
// notes to steps; trip writes patterns to a file in memory, reads it and passes the result through
// import again. The first trip is compared with the second, not with the input's own patterns, so
// a change made by the first trip is allowed.
std::vector<domain::Pattern> import (const midifile::ReadResult& read)
{
    std::vector<domain::Pattern> patterns;
    for (const auto& region : read.regions)
    {
        KELVANE_FUZZ_CHECK (! region.notes.empty() && region.lengthTicks > 0);
        for (const auto& n : region.notes)
        {
            KELVANE_FUZZ_CHECK (n.note >= 0 && n.note <= 127);
            KELVANE_FUZZ_CHECK (n.velocity >= 1 && n.velocity <= 127);
            KELVANE_FUZZ_CHECK (n.length >= 1 && n.start >= 0 && n.start < region.lengthTicks);
        }

        const auto imported = fileformat::notesToPattern (region.notes, read.ticksPerQuarter, region.lengthTicks, {}, region.stepCount, region.triplet);
        KELVANE_FUZZ_CHECK (domain::validationError (imported.pattern).empty());
        patterns.push_back (imported.pattern);
    }
    return patterns;
}

std::vector<domain::Pattern> trip (const std::vector<domain::Pattern>& patterns)
{
    std::vector<midifile::Named> named;
    for (const auto& p : patterns)
        named.push_back ({ "p", p });
    const auto read = midifile::read (midifile::write (named, 120.0));
    KELVANE_FUZZ_CHECK (read.error.isEmpty());
    return import (read);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto read = midifile::read (juce::MemoryBlock (data, size));
    // A failed read must leave no regions, so import then returns an empty list and the run ends
    // below.
    KELVANE_FUZZ_CHECK (read.error.isEmpty() || read.regions.empty());

    const auto patterns = import (read);
    // Each pattern is written and imported twice more, so the limit of 64 bounds the work one
    // input can cause.
    if (patterns.empty() || patterns.size() > 64)
        return 0;

    const auto once = trip (patterns);
    const auto twice = trip (once);
    KELVANE_FUZZ_CHECK (once.size() == twice.size());
    for (std::size_t i = 0; i < once.size() && i < twice.size(); ++i)
    {
        KELVANE_FUZZ_CHECK (domain::played (once[i]) == domain::played (twice[i]));
        KELVANE_FUZZ_CHECK (once[i].stepCount == twice[i].stepCount && once[i].triplet == twice[i].triplet);
    }
    return 0;
}
