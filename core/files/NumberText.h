#pragma once

// Numbers in text that comes from outside (the program's own XML files, host
// state, typed values): how they are written and how they are read back.
// Reading never goes through the framework's number parsers, which take
// "1.2.3" for 1.2 and "." for 0, and overflow a signed int on long exponents
// (undefined behaviour); it uses the standard library and no locale. Pure
// functions; safe on any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn::text
{
/** value in fixed notation with `decimals` decimals, then trailing "0"
    characters and a trailing "." removed: 0.5, 1, 120, 1234.56789. Never an
    exponent, and never "-0" (a value that rounds to zero is "0"). */
[[nodiscard]] juce::String trimmedFixed (double value, int decimals);

/** value in the general form with 6 significant digits, as C's "%g" writes
    it: 0, 20000, 0.5, 1e+06. */
[[nodiscard]] juce::String sixDigits (double value);

/** A size in bytes as a person reads it: "1 byte", "900 bytes", "68.4 kB",
    "70 MB", "1.91 GB" (a kilobyte is 1024 bytes), to three significant
    digits. Rounded up, so a size just over a limit never reads as the limit
    itself (65537 bytes is "64.1 kB"). Below 0 counts as 0. */
[[nodiscard]] juce::String sizeText (juce::int64 bytes);

/** The leading whole number of a text: leading blanks and one sign allowed,
    digits up to the first other character, 0 without any. Saturates, so a
    long run of digits never comes out as a small number. */
[[nodiscard]] juce::int64 leadingWholeNumber (const juce::String& text);

/** The whole of text as a decimal number (an optional sign, digits with an
    optional point, an optional exponent; no blanks): "0.5", "-3", "+1e3".
    Nothing for anything else ("", ".", "1.2.3", "1e", "inf", "nan") and for a
    number too large for a double; one too small for a double is 0. */
[[nodiscard]] std::optional<double> readNumber (const juce::String& text);

/** The number a text begins with, as juce::String::getDoubleValue reads it:
    leading white space, one sign, then digits with an optional point and
    exponent, or "inf" / "nan"; 0 when the text begins with no number. A
    value past double's range is an infinity of its sign, one below it a zero. */
[[nodiscard]] double leadingDouble (std::string_view text) noexcept;
[[nodiscard]] double leadingDouble (const juce::String& text) noexcept;

/** A double as float; beyond float's range an infinity of its sign (a plain
    conversion would be undefined there). */
[[nodiscard]] float toFloat (double value) noexcept;

/** A text of ASCII digits only (in the given base, 2 to 16), as a whole
    number; nothing for an empty text, any other character, or a value
    beyond T. */
template <typename T>
[[nodiscard]] std::optional<T> wholeNumber (std::string_view digits, int base = 10) noexcept;

extern template std::optional<int> wholeNumber<int> (std::string_view, int) noexcept;
extern template std::optional<std::uint32_t> wholeNumber<std::uint32_t> (std::string_view, int) noexcept;
extern template std::optional<std::int64_t> wholeNumber<std::int64_t> (std::string_view, int) noexcept;
} // namespace zarn::text
