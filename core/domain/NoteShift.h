#pragma once

// Moving a selection of notes sideways in time, rotating within the pattern.
// Pure, any thread.

#include "core/domain/Pattern.h"

#include <vector>

namespace zarn::domain
{
/** What shiftNotes gives back: the pattern, the octave bands and step locks
    after the shift, and the first steps of the moved notes at their new
    places (the roll's new selection). */
struct ShiftResult
{
    Pattern pattern;
    Bands octaves = unsetBands();
    StepLocks locks;
    StepSet selection = 0;

    bool operator== (const ShiftResult&) const = default;
};

/** The spans, in order, that do not start on a tie and whose first step is
    selected. A note is selected by its first step alone. */
[[nodiscard]] std::vector<NoteSpan> selectedSpans (const std::vector<NoteSpan>& spans, StepSet selected);

/** The step count (limited to 1-16) when every selected note ends inside
    it, else 16. */
[[nodiscard]] int shiftWrapLength (const Pattern& p, StepSet selected);

/** Moves the selected notes `steps` steps (negative is left), rotating
    within shiftWrapLength, with the rests between them. A note that would
    cross the wrap point is cut there; any unselected note it lands on is
    removed whole. Moved notes keep their octave band.

    Without `carry` accents and slides stay on the steps and the locks do not
    change. With `carry` the locks, the accents and slides and the stored
    bands of the moved rests travel with the notes, and the places they left
    are unlocked. Nothing selected gives back the input with an empty
    selection. */
[[nodiscard]] ShiftResult shiftNotes (Pattern p,
                                      const Bands& bands,
                                      const StepLocks& locks,
                                      int root,
                                      StepSet selected,
                                      int steps,
                                      bool carry);

} // namespace zarn::domain
