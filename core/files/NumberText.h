#pragma once

// Numbers in the program's own XML files (presets, calibrations): how they are
// written and how a file's text is read back. Reading never goes through the
// framework's lenient number parsers, which take "1.2.3" for 1.2 and "." for
// 0. Pure functions; safe on any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>

#include <optional>

namespace zarn::text
{
/** value in fixed notation with `decimals` decimals, then trailing "0"
    characters and a trailing "." removed: 0.5, 1, 120, 1234.56789. Never an
    exponent, and never "-0" (a value that rounds to zero is "0"). */
[[nodiscard]] juce::String trimmedFixed (double value, int decimals);

/** value in the general form with 6 significant digits, as C's "%g" writes
    it: 0, 20000, 0.5, 1e+06. */
[[nodiscard]] juce::String sixDigits (double value);

/** The leading whole number of a text: leading blanks and one sign allowed,
    digits up to the first other character, 0 without any. Saturates, so a
    long run of digits never comes out as a small number. */
[[nodiscard]] juce::int64 leadingWholeNumber (const juce::String& text);

/** The whole of text as a decimal number (an optional sign, digits with an
    optional point, an optional exponent; no blanks): "0.5", "-3", "+1e3".
    Nothing for anything else ("", ".", "1.2.3", "1e", "inf", "nan") and for a
    number too large for a double; one too small for a double is 0. */
[[nodiscard]] std::optional<double> readNumber (const juce::String& text);
} // namespace zarn::text
