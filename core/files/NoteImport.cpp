/*
 * Puts notes on steps in passes that each rely on the one before. Notes outside the region are
 * dropped and the rest sorted by start, then the timing is settled, because the step length in
 * ticks depends on it. Each note goes to its nearest step, where one note survives. Only when all
 * 16 places are settled can lengths be turned into ties and slides, since both depend on where the
 * next occupied step is. The result is packed into a copy of the base pattern.
 */
#include "NoteImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zarn::fileformat
{
namespace
{
using zarn::domain::Played;

/** Mean distance of the note starts from the nearest line of a grid with
    `stepTicks` ticks a step, in steps. */
double meanGridDistance (const std::vector<MidiNote>& notes, double stepTicks)
{
    // Divides by the number of notes, so the caller must not pass an empty list; `detectTriplet`
    // returns before that.
    double sum = 0.0;
    for (const auto& n : notes)
    {
        const double x = n.start / stepTicks;
        sum += std::abs (x - std::round (x));
    }
    return sum / (double) notes.size();
}

bool detectTriplet (const std::vector<MidiNote>& notes, int ticksPerQuarter)
{
    if (notes.empty())
        return false;

    const double tripletDistance = meanGridDistance (notes, ticksPerQuarter / 3.0);
    const double straightDistance = meanGridDistance (notes, ticksPerQuarter / 4.0);
    // Triplet has to win clearly. With 96 ticks a quarter, starts 0, 32, 64 lie 0 from the triplet
    // grid and 0.22 from the straight one, and 0.11 > 0.05. Notes on the quarters alone fit both
    // grids, and 0 > 0.05 fails, so they stay straight.
    return straightDistance / 2.0 > tripletDistance + 0.05;
}
} // namespace

ImportResult notesToPattern (const std::vector<MidiNote>& notes,
                             int ticksPerQuarter,
                             int lengthTicks,
                             const zarn::domain::Pattern& base,
                             int stepCount,
                             int triplet)
{
    ImportResult result;
    const int tpq = std::max (1, ticksPerQuarter);
    const std::int64_t length = lengthTicks > 0 ? lengthTicks : 4 * (std::int64_t) tpq;

    std::vector<MidiNote> kept;
    for (const auto& n : notes)
        if (n.start >= 0 && n.start < length && n.length > 0)
            kept.push_back (n);
    std::stable_sort (kept.begin(), kept.end(), [] (const MidiNote& a, const MidiNote& b)
                      { return a.start < b.start; });

    const bool isTriplet = triplet == 1 || (triplet < 0 && detectTriplet (kept, tpq));

    // Fractional on purpose: with 1 to 3 ticks a quarter a whole-tick step
    // would be zero.
    const double stepTicks = isTriplet ? tpq / 3.0 : tpq / 4.0;

    int count = stepCount;
    // A bar of 384 ticks gives 16 straight steps of 24 ticks, or 12 triplet steps of 32.
    if (count <= 0)
        count = (int) std::clamp (std::llround ((double) length / stepTicks), 1LL, 16LL);
    count = std::clamp (count, 1, 16);

    std::array<std::optional<MidiNote>, 16> onStep {};
    for (const auto& n : kept)
    {
        // Rounds to the nearest step, so a late note can leave the pattern: with 24-tick steps,
        // tick 371 lands on step index 15 but tick 372 on 16.
        const auto step = std::llround (n.start / stepTicks);
        if (step >= 16)
        {
            result.notes.push_back ("A note (" + noteText (n.note) + ") starts after step 16 and was left out.");
            continue;
        }

        auto& slot = onStep[(std::size_t) step];
        if (! slot.has_value())
        {
            slot = n;
            continue;
        }

        // The louder note wins, then the higher one; on a full tie the note already there stays.
        const bool newWins = n.velocity > slot->velocity || (n.velocity == slot->velocity && n.note > slot->note);
        const auto keep = newWins ? n : *slot;
        const auto drop = newWins ? *slot : n;
        result.notes.push_back ("Step " + std::to_string (step + 1) + " had more than one note: kept " + noteText (keep.note)
                                + ", left out " + noteText (drop.note) + " (one note per step).");
        slot = keep;
    }

    zarn::domain::PlayedSteps wanted {};
    for (int j = 0; j < 16; ++j)
    {
        if (! onStep[(std::size_t) j].has_value())
            continue;

        const auto& n = *onStep[(std::size_t) j];
        int next = j + 1;
        while (next < 16 && ! onStep[(std::size_t) next].has_value())
            ++next;

        // Compared in ticks, not steps, so even a small overlap counts as a slide.
        const bool slide = next < 16 && (std::int64_t) n.start + n.length > onStep[(std::size_t) next]->start;

        // Limited before it becomes an int: with a few ticks a quarter a long
        // note spans more steps than an int holds.
        int covers = (int) std::clamp (std::llround (n.length / stepTicks), 1LL, 16LL);
        // A slide has to reach the next note, so ties fill the gap even when the length rounds
        // short. With 24-tick steps, a note at 10 of length 28 rounds to one step but overlaps a
        // note at 37 on step index 2, so index 1 becomes a tie.
        if (j + covers > next || slide)
            covers = next - j;
        covers = std::min (covers, 16 - j);

        const int pitch = zarn::domain::foldInto0To48 (n.note - 12);
        if (pitch != n.note - 12)
            result.notes.push_back ("Step " + std::to_string (j + 1) + ": " + noteText (n.note)
                                    + " is outside C0-C4; moved by octaves to " + zarn::domain::noteName ((zarn::domain::u8) pitch) + ".");

        auto& r = wanted[(std::size_t) j];
        r.kind = Played::note;
        r.pitch = (zarn::domain::u8) pitch;
        // The MIDI writer uses velocity 112 for accented and 80 for plain notes, so both read back
        // as they were.
        r.accent = n.velocity >= 100;
        r.slide = slide;

        for (int t = j + 1; t < j + covers; ++t)
            wanted[(std::size_t) t].kind = Played::tie;
    }

    auto target = base;
    target.stepCount = count;
    target.triplet = isTriplet;
    result.pattern = zarn::domain::packPlayed (target, wanted);
    return result;
}

std::string noteText (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 61 gives "C#4" and note 0 "C-1". The remainder must be floored, as a negative one would
    // index before the table.
    return names[zarn::domain::floorMod (note, 12)] + std::to_string (zarn::domain::floorDiv (note, 12) - 1);
}

} // namespace zarn::fileformat
