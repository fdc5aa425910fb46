#pragma once

// Sessions and helpers shared by the session tests: a session with every
// field away from its default, field-by-field comparison with readable
// differences, and the trip through XML text that a saved state takes.

#include "state/SessionState.h"
#include "state/SessionStateCodec.h"

#include <string>
#include <vector>

namespace kelvane_test
{
/** The names of the fields in which two sessions differ (parameters are
    compared by their XML text, so a typed 0.5 equals the text "0.5"). */
std::vector<std::string> differences (const zarn::SessionState& a, const zarn::SessionState& b);

/** A tree as the host hands it back: written to XML text and parsed again,
    so every attribute arrives as text. */
juce::ValueTree throughXml (const juce::ValueTree& tree);

/** Every field set away from its default, with values the tree keeps
    exactly (whole percents, memory located at its own slots, the working
    pattern equal to the current slot's). */
zarn::SessionState richSession();

/** A pattern with every kind of step, `seed` varying pitches and flags. */
zarn::domain::Pattern busyPattern (int seed);

} // namespace kelvane_test
