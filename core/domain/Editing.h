#pragma once

// Note edits as the user thinks of them (paint, move, stretch, delete, tie,
// break a tie, transpose), done on the resolved steps and written back
// through packPlayed, so the pattern keeps the unit's note memory.
//
// Each function takes the pattern by value and returns the new pattern. One
// that cannot apply returns its input unchanged (never an error), so a
// gesture may call it on every mouse move and compare. Pure, any thread.
// Steps are 0-15; pitches are semitones above C0 as stored in a Step.

#include "core/domain/Pattern.h"

#include <optional>

namespace zarn::domain
{
/** The first span with first <= step <= last, if any. */
[[nodiscard]] std::optional<NoteSpan> spanAt (const Pattern& p, int step);

/** The span whose first step is `step`, if any. */
[[nodiscard]] std::optional<NoteSpan> spanStartingAt (const Pattern& p, int step);

/** A one-step note of pitch `pitch` at `step`; the tail of ties that
    followed the step becomes rests. The step keeps the accent and slide of
    the entry it held, else has neither. */
[[nodiscard]] Pattern paintNote (Pattern p, int step, u8 pitch);

/** Gives the note at `step` the pitch in place (keeping its length, accent
    and slide); where no note starts a span there, paints one. */
[[nodiscard]] Pattern repitchAt (Pattern p, int step, u8 pitch);

/** Moves the note starting at `from` to start at `to` with `pitch`. It is
    cut at step 16; notes it lands on are overwritten. Accent and slide stay
    on the steps: the moved note takes those of the entry it lands on. */
[[nodiscard]] Pattern moveNote (Pattern p, int from, int to, u8 pitch);

/** Makes the note starting at `first` end at `newLast` (limited to
    first..15), overwriting what it stretches over. */
[[nodiscard]] Pattern resizeNote (Pattern p, int first, int newLast);

/** Every step of the note starting at `first` becomes a rest. */
[[nodiscard]] Pattern deleteNote (Pattern p, int first);

/** Ties a step to the note before it, or turns a tie into a note of the
    pitch it continued (no accent, no slide). A tie at step 0 or after a
    rest is refused. */
[[nodiscard]] Pattern setTie (Pattern p, int step, bool tied);

/** Breaks the note covering `step` into one-step notes of its pitch, then
    gives the one at `step` the pitch `pitch`. */
[[nodiscard]] Pattern splitNoteAt (Pattern p, int step, u8 pitch);

/** Moves the selected notes (ties and rests do not count) by `semitones`,
    limited so that no note of a 0-48 selection leaves 0-48. The top bit of
    each moved pitch is cleared. */
[[nodiscard]] Pattern transposeNotes (Pattern p, StepSet selected, int semitones);

/** Moves each selected note to the next pitch of the scale in `direction`
    (+1 up, -1 down). When any note would leave 0-48, or the scale is empty,
    or the direction is 0, nothing changes. */
[[nodiscard]] Pattern transposeNotesByDegree (Pattern p, StepSet selected, const Scale& scale, int direction);

} // namespace zarn::domain
