#pragma once

// Value encodings the session tree's writer and reader share, so that what
// one writes the other takes.

#include "state/Calibration.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace zarn::sessiontree
{
/** A fraction as a whole percent: held to 0-1 (not-a-number counts as 0),
    times 100, halves away from zero. */
[[nodiscard]] int percentOf (double fraction);

/** Exactly 4 decimals, then trailing zeros and a trailing point dropped:
    30 -> "30", 0.5 -> "0.5", 0.12345 -> "0.1235". */
[[nodiscard]] juce::String calibrationNumber (float value);

/** A trimmed text the reader takes as a number: not empty, only 0-9 . - + e E. */
[[nodiscard]] bool isNumberText (const juce::String& trimmed);

/** The leading part of the text that forms a decimal number. */
[[nodiscard]] float parseNumber (const juce::String& text);

/** The attribute names of a calibration's six values, in field order. */
[[nodiscard]] const std::array<juce::Identifier, 6>& calibrationFields();

/** The editor's "weight" + k and "octave" + k, k = 0 to 11. */
[[nodiscard]] juce::Identifier weightId (int k);
[[nodiscard]] juce::Identifier octaveShareId (int k);

/** A "PARAM" child with a non-empty id and a value that is a number or a
    number-shaped text. */
[[nodiscard]] bool paramIsReadable (const juce::ValueTree& param);

} // namespace zarn::sessiontree
