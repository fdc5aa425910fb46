/*
 * Turns live key presses into edits of a pattern. stepRecord writes a one-step note, and
 * overdubHold lengthens a note only if it starts exactly at the given step. Accent and slide
 * changes go through played and packPlayed.
 */
#include "NoteRecording.h"

#include "Editing.h"

#include <algorithm>

namespace zarn::domain
{
namespace
{
/** Whole octaves into 12-60, so a played note lands on a pitch of 0-48. */
int foldInto12To60 (int note) noexcept
{
    // 61 gives 49 and 72 gives 60.
    if (note > 60)
        return 49 + (note - 61) % 12;
    if (note < 12)
    {
        const int r = note % 12;
        return 12 + (r < 0 ? r + 12 : r);
    }
    return note;
}

/** Sets the accent or slide of a step that plays a note. */
Pattern setNoteFlag (const Pattern& p, int step, bool Played::*flag, bool value)
{
    auto w = played (p);
    w[(size_t) step].*flag = value;
    return packPlayed (p, w);
}
} // namespace

Pattern stepRecord (Pattern p, int step, int midiNote, int velocity)
{
    step = std::clamp (step, 0, 15);
    // Read before the edits below, which may rewrite the step, so that it can be put back
    // afterwards.
    const bool slideBefore = played (p)[(size_t) step].slide;

    if (played (p)[(size_t) step].kind == Played::tie)
        p = setTie (std::move (p), step, false);

    p = paintNote (std::move (p), step, (u8) (foldInto12To60 (midiNote) - 12));

    if (const auto span = spanAt (p, step); span && span->last > step)
        p = resizeNote (std::move (p), step, step);

    if (played (p)[(size_t) step].kind == Played::note)
    {
        p = setNoteFlag (p, step, &Played::accent, velocity >= 100);
        p = setNoteFlag (p, step, &Played::slide, slideBefore);
    }
    return p;
}

Pattern overdubHold (Pattern p, int first, int last, bool slide)
{
    first = std::clamp (first, 0, 15);
    const int n = std::clamp (p.stepCount, 1, 16);

    const auto span = spanAt (p, first);
    if (! span || span->first != first || span->startsOnTie)
        return p;

    // The max keeps the upper bound from falling below first, as std::clamp requires. With 8
    // steps, first 6 and last 12 end at 7.
    const int end = std::clamp (last, first, std::max (n - 1, first));
    if (end > first)
        p = resizeNote (std::move (p), first, end);

    if (slide && played (p)[(size_t) first].kind == Played::note)
        p = setNoteFlag (p, first, &Played::slide, true);

    return p;
}

} // namespace zarn::domain
