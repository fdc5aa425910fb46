/*
 * Edits expand the pattern with played, change the step records in that working copy and write
 * them back with packPlayed. Refused edits return before packing, so the caller gets its input
 * back untouched. Changing a record's kind leaves its noteIndex alone, which is how placeNote and
 * pitchTieContinues can still tell which steps held an entry in the input. Spans are looked up in
 * the pattern, not in the working copy, so they describe the state before the edit.
 */
#include "Editing.h"

#include <algorithm>
#include <climits>

namespace zarn::domain
{
namespace
{
constexpr bool validStep (int step) noexcept { return step >= 0 && step < 16; }

Played& at (PlayedSteps& w, int step) { return w[(size_t) step]; }
const Played& at (const PlayedSteps& w, int step) { return w[(size_t) step]; }

/** The step keeps the accent and slide of the entry it held; a step that
        held none gets neither. `noteIndex` is still that of played(input). */
void placeNote (PlayedSteps& w, int step, u8 pitch)
{
    auto& r = at (w, step);
    if (r.noteIndex < 0)
    {
        r.accent = false;
        r.slide = false;
    }
    r.kind = Played::note;
    r.pitch = pitch;
}

/** The pitch a tie at `step` sounds: that of the first step before it
        that is not a tie, when that step holds an entry; else C2. */
u8 pitchTieContinues (const PlayedSteps& w, int step)
{
    // With a note of pitch 36 at step 3 and ties at 4 and 5, a call for step 5 walks back to 3 and
    // gives 36. Ties reaching down to step 0 take j to -1, which gives the fallback 24.
    int j = step;
    while (j >= 0 && at (w, j).kind == Played::tie)
        --j;

    if (j >= 0 && at (w, j).noteIndex >= 0)
        return at (w, j).pitch;
    return 24;
}
} // namespace

std::optional<NoteSpan> spanAt (const Pattern& p, int step)
{
    for (const auto& s : noteSpans (p))
        if (s.first <= step && step <= s.last)
            return s;
    return std::nullopt;
}

std::optional<NoteSpan> spanStartingAt (const Pattern& p, int step)
{
    for (const auto& s : noteSpans (p))
        if (s.first == step)
            return s;
    return std::nullopt;
}

Pattern paintNote (Pattern p, int step, u8 pitch)
{
    if (! validStep (step))
        return p;

    auto w = played (p);
    placeNote (w, step, pitch);

    // Ties that prolonged the old note would otherwise prolong the new one. The loop stops at the
    // first step that is not a tie.
    for (int k = step + 1; k < 16 && at (w, k).kind == Played::tie; ++k)
        at (w, k).kind = Played::rest;

    return packPlayed (p, w);
}

Pattern repitchAt (Pattern p, int step, u8 pitch)
{
    if (! validStep (step))
        return p;

    // A step inside a longer note repitches the whole note: for a note on steps 3-6, step 5
    // changes the pitch at step 3. Moving the note onto its own first step is what keeps its
    // length.
    const auto span = spanAt (p, step);
    if (span && ! span->startsOnTie)
    {
        if (span->pitch == pitch)
            return p;
        return moveNote (std::move (p), span->first, span->first, pitch);
    }
    return paintNote (std::move (p), step, pitch);
}

Pattern moveNote (Pattern p, int from, int to, u8 pitch)
{
    const auto span = spanStartingAt (p, from);
    if (! span || ! validStep (to))
        return p;

    // The old steps are cleared before the new ones are laid, because the two ranges may overlap:
    // a note on 2-4 moved to 3 must leave a rest at 2 and end up on 3-5.
    auto w = played (p);
    for (int k = span->first; k <= span->last; ++k)
        at (w, k).kind = Played::rest;

    // A note on 4-7 moved to 14 would end at 17 and is cut to 14-15. An unclipped end below 15
    // also guarantees that a step exists after the note, which the check for a leftover tie relies
    // on.
    const int unclippedLast = to + (span->last - span->first);
    const int newLast = std::min (unclippedLast, 15);

    placeNote (w, to, pitch);
    for (int k = to + 1; k <= newLast; ++k)
        at (w, k).kind = Played::tie;

    // A tail the note now ends just before would otherwise continue it.
    if (unclippedLast < 15 && at (w, newLast + 1).kind == Played::tie)
        at (w, newLast + 1).kind = Played::rest;

    return packPlayed (p, w);
}

Pattern resizeNote (Pattern p, int first, int newLast)
{
    const auto span = spanStartingAt (p, first);
    if (! span)
        return p;

    const int end = std::clamp (newLast, first, 15);
    auto w = played (p);

    // Stretching 2-3 to 6 writes ties on 3-6 and leaves the second loop empty. Shrinking 2-6 to 3
    // keeps the tie at 3 and the second loop turns 4-6 into rests.
    for (int k = first + 1; k <= end; ++k)
        at (w, k).kind = Played::tie;
    for (int k = end + 1; k <= span->last; ++k)
        at (w, k).kind = Played::rest;

    return packPlayed (p, w);
}

Pattern deleteNote (Pattern p, int first)
{
    const auto span = spanStartingAt (p, first);
    if (! span)
        return p;

    auto w = played (p);
    for (int k = span->first; k <= span->last; ++k)
        at (w, k).kind = Played::rest;

    return packPlayed (p, w);
}

Pattern setTie (Pattern p, int step, bool tied)
{
    if (! validStep (step))
        return p;

    auto w = played (p);

    if (tied)
    {
        // Step 0 is tested first so that the look at the step before never reads index -1.
        if (step == 0 || at (w, step).kind == Played::tie || at (w, step - 1).kind == Played::rest)
            return p;
        at (w, step).kind = Played::tie;
        return packPlayed (p, w);
    }

    if (at (w, step).kind != Played::tie)
        return p;

    // Ties after this step stay and now prolong the new note: untying step 4 of a note on 3-5
    // leaves one note on 3 and another on 4-5.
    const u8 pitch = pitchTieContinues (w, step);
    placeNote (w, step, pitch);
    return packPlayed (p, w);
}

Pattern splitNoteAt (Pattern p, int step, u8 pitch)
{
    const auto span = spanAt (p, step);
    if (! span || span->startsOnTie)
        return p;

    // One tie at a time: each new note takes its entry before the next tie
    // looks back for the pitch it continues.
    for (int k = span->first + 1; k <= span->last; ++k)
    {
        auto w = played (p);
        if (at (w, k).kind != Played::tie)
            continue;

        const u8 continued = pitchTieContinues (w, k);
        placeNote (w, k, continued);
        p = packPlayed (p, w);
    }
    // By now the steps of the span are separate notes, so only this one changes: pitch 36 on steps
    // 3-5, split at 4 with pitch 40, plays 36, 40, 36.
    return repitchAt (std::move (p), step, pitch);
}

Pattern transposeNotes (Pattern p, StepSet selected, int semitones)
{
    auto w = played (p);
    int lowest = INT_MAX;
    int highest = INT_MIN;

    for (int k = 0; k < 16; ++k)
    {
        if (! stepInSet (selected, k) || at (w, k).kind != Played::note)
            continue;
        const int q = at (w, k).pitch & 0x7F;
        lowest = std::min (lowest, q);
        highest = std::max (highest, q);
    }

    if (lowest == INT_MAX)
        return p;

    // One shared amount keeps the intervals between the selected notes. If the highest is 46, a
    // request for +5 becomes +2; if the lowest is 3, a request for -12 becomes -3.
    int amount = semitones;
    if (amount > 0 && 48 - highest < amount)
        amount = 48 - highest;
    if (amount < 0 && amount < -lowest)
        amount = -lowest;

    if (amount == 0)
        return p;

    for (int k = 0; k < 16; ++k)
        if (stepInSet (selected, k) && at (w, k).kind == Played::note)
            at (w, k).pitch = (u8) ((at (w, k).pitch & 0x7F) + amount);

    return packPlayed (p, w);
}

Pattern transposeNotesByDegree (Pattern p, StepSet selected, const Scale& scale, int direction)
{
    // A direction of 0 would never reach another pitch.
    if (direction == 0)
        return p;

    const auto inScale = [&scale] (int q)
    { return ((scale.mask >> floorMod (q - scale.root, 12)) & 1u) != 0; };

    auto w = played (p);
    bool any = false;

    for (int k = 0; k < 16; ++k)
    {
        if (! stepInSet (selected, k) || at (w, k).kind != Played::note)
            continue;

        // With root 0 and mask bits 0, 4 and 7 set, pitch 24 going up passes 25 to 27 and stops at
        // 28. The range check also ends the search when the mask is empty. Returning p there drops
        // the notes already moved in w, so the selection moves together or not at all.
        int q = at (w, k).pitch & 0x7F;
        do
        {
            q += direction;
            if (q < 0 || q > 48)
                return p;
        } while (! inScale (q));

        at (w, k).pitch = (u8) q;
        any = true;
    }

    if (! any)
        return p;
    return packPlayed (p, w);
}

} // namespace zarn::domain
