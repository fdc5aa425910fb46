// Fitting notes to steps with any timing the reader can hand over: every
// result is a valid pattern.

#include "FuzzCheck.h"

#include "core/files/NoteImport.h"

#include <fuzzer/FuzzedDataProvider.h>

// Carves the input into timing values and up to 256 notes, and requires notesToPattern to return a
// valid pattern of 1 to 16 steps. Ticks, starts and lengths may be zero, negative or huge; pitch
// and velocity stay in MIDI range.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in (data, size);
    const int ticksPerQuarter = in.ConsumeIntegral<int>();
    const int lengthTicks = in.ConsumeIntegral<int>();
    const int stepCount = in.ConsumeIntegral<int>();
    const int triplet = in.ConsumeIntegralInRange<int> (-2, 2);

    std::vector<zarn::fileformat::MidiNote> notes;
    // A note begun on the last bytes is still completed: once the data runs out, the provider
    // returns the low end of each range.
    while (in.remaining_bytes() > 0 && notes.size() < 256)
    {
        zarn::fileformat::MidiNote n;
        n.start = in.ConsumeIntegral<std::int32_t>();
        n.length = in.ConsumeIntegral<std::int32_t>();
        n.note = in.ConsumeIntegralInRange<std::int32_t> (0, 127);
        n.velocity = in.ConsumeIntegralInRange<std::int32_t> (1, 127);
        notes.push_back (n);
    }

    const auto result = zarn::fileformat::notesToPattern (notes, ticksPerQuarter, lengthTicks, {}, stepCount, triplet);
    KELVANE_FUZZ_CHECK (zarn::domain::validationError (result.pattern).empty());
    KELVANE_FUZZ_CHECK (result.pattern.stepCount >= 1 && result.pattern.stepCount <= 16);
    return 0;
}
