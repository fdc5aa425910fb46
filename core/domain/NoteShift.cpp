/*
 * Rotates the selected notes by resolving the pattern into steps, listing each step to move as a
 * source and target pair, and building a new step list from these. The order matters: the old
 * places are emptied first, then the unselected notes under a target, and only then are the cells
 * written. The cells are filled from the resolved original and the input bands and locks, so none
 * sees what another has already written. packPlayed turns the list back into note memory.
 */
#include "NoteShift.h"

#include <algorithm>

namespace zarn::domain
{
namespace
{
/** One moved step: where it comes from, where it lands, what it played. */
struct Cell
{
    int from = 0;
    int to = 0;
    Played played;
};

constexpr StepSet bitOf (int step) noexcept { return (StepSet) (1u << step); }

StepSet withBit (StepSet set, int step, bool on) noexcept
{
    return on ? (StepSet) (set | bitOf (step)) : (StepSet) (set & ~bitOf (step));
}

// Both overloads list the sets in the same order, because shiftNotes pairs them by index.
std::array<StepSet*, 5> lockSets (StepLocks& l) { return { &l.note, &l.accent, &l.slide, &l.tie, &l.octave }; }

std::array<StepSet, 5> lockSets (const StepLocks& l) { return { l.note, l.accent, l.slide, l.tie, l.octave }; }

int wrap (int x, int length) noexcept { return floorMod (x, length); }
} // namespace

std::vector<NoteSpan> selectedSpans (const std::vector<NoteSpan>& spans, StepSet selected)
{
    std::vector<NoteSpan> out;
    for (const auto& s : spans)
        if (! s.startsOnTie && stepInSet (selected, s.first))
            out.push_back (s);
    return out;
}

int shiftWrapLength (const Pattern& p, StepSet selected)
{
    const int n = std::clamp (p.stepCount, 1, 16);
    // With a step count of 8, a selected note on indices 6 to 9 runs past the end, so the rotation
    // uses all 16 steps.
    for (const auto& s : selectedSpans (noteSpans (p), selected))
        if (s.last >= n)
            return 16;
    return n;
}

ShiftResult shiftNotes (Pattern p,
                        const Bands& bands,
                        const StepLocks& locks,
                        int root,
                        StepSet selected,
                        int steps,
                        bool carry)
{
    ShiftResult result { p, bands, locks, 0 };

    const auto spans = noteSpans (p);
    const auto moved = selectedSpans (spans, selected);
    if (moved.empty())
        return result;

    const int length = shiftWrapLength (p, selected);
    // A shift of -1 within 16 steps becomes 15. Reducing it first also keeps the sums below small.
    const int offset = wrap (steps, length);
    const auto w = played (p);
    const auto effective = effectiveBands (p, bands, root);

    StepSet covered = 0;
    int lo = 15;
    int hi = 0;
    for (const auto& s : moved)
    {
        for (int k = s.first; k <= s.last; ++k)
            covered = withBit (covered, k, true);
        lo = std::min (lo, s.first);
        hi = std::max (hi, s.last);
    }

    std::vector<Cell> cells;
    for (const auto& s : moved)
    {
        const int start = wrap (s.first + offset, length);
        for (int i = s.first; i <= s.last; ++i)
        {
            const int to = start + (i - s.first);
            // The tail does not wrap: with length 16, a note on 13 to 15 moved by 2 starts at 15
            // and loses its last two steps.
            if (to >= length)
                break;
            cells.push_back ({ i, to, w[(size_t) i] });
        }
    }

    // The rests between the moved notes travel with them.
    for (int i = lo; i <= hi; ++i)
        if (! stepInSet (covered, i) && w[(size_t) i].kind == Played::rest)
            cells.push_back ({ i, wrap (i + offset, length), w[(size_t) i] });

    StepSet destinations = 0;
    for (const auto& c : cells)
        destinations = withBit (destinations, c.to, true);

    auto next = w;
    for (int k = 0; k < 16; ++k)
        if (stepInSet (covered, k))
            next[(size_t) k] = Played {};

    // A note that is hit anywhere goes whole, so no stray tail is left.
    for (const auto& s : spans)
    {
        if (std::find (moved.begin(), moved.end(), s) != moved.end())
            continue;

        bool hit = false;
        for (int k = s.first; k <= s.last; ++k)
            hit = hit || stepInSet (destinations, k);

        if (hit)
            for (int k = s.first; k <= s.last; ++k)
                next[(size_t) k] = Played {};
    }

    // Clears the sources in a pass of their own, since one cell's target can be another cell's
    // source.
    if (carry)
        for (const auto& c : cells)
            for (auto* set : lockSets (result.locks))
                *set = withBit (*set, c.from, false);

    const auto lockedBefore = lockSets (locks);

    for (const auto& c : cells)
    {
        const int t = c.to;
        const int f = c.from;
        const auto& r = c.played;
        const bool isNote = r.kind == Played::note;

        bool accent = false;
        bool slide = false;
        if (isNote && carry)
        {
            accent = r.accent;
            slide = r.slide;
        }
        else if (isNote && w[(size_t) t].kind == Played::note)
        {
            // Without carry, the note takes the accent and slide of the note that was on the
            // target step. A rest or tie there leaves both off.
            accent = w[(size_t) t].accent;
            slide = w[(size_t) t].slide;
        }

        // The note index can stay -1, because packPlayed hands out entries anew.
        next[(size_t) t] = { r.kind, -1, r.pitch, accent, slide };

        // Storing the band explicitly lets a note keep it at its new step even when its pitch
        // would fit two bands.
        if (r.kind != Played::rest)
            result.octaves[(size_t) t] = (std::int8_t) effective[(size_t) f];
        else if (carry)
            result.octaves[(size_t) t] = bands[(size_t) f];

        if (carry)
        {
            const auto targets = lockSets (result.locks);
            for (size_t i = 0; i < targets.size(); ++i)
                *targets[i] = withBit (*targets[i], t, stepInSet (lockedBefore[i], f));
        }

        if (isNote)
            result.selection = withBit (result.selection, t, true);
    }

    result.pattern = packPlayed (p, next);
    return result;
}

} // namespace zarn::domain
