#pragma once

// Notes played into a pattern while recording. Pure, any thread.

#include "core/domain/Pattern.h"

namespace zarn::domain
{
/** One played note at `step` (limited to 0-15): a one-step note of the MIDI
    note folded into 12-60 by octaves, minus 12 (note 36 records C2). A
    velocity of 100 or more sets the accent; the slide the step showed
    before is kept. */
[[nodiscard]] Pattern stepRecord (Pattern p, int step, int midiNote, int velocity);

/** A key held while recording: stretches the note that starts at `first`
    to `last`, never beyond the step count, and with `slide` sets its slide
    (legato). Nothing changes when no note starts exactly at `first`. */
[[nodiscard]] Pattern overdubHold (Pattern p, int first, int last, bool slide);

} // namespace zarn::domain
