#pragma once

// Numbers in text that comes from outside (files, host state, typed values),
// read with the standard library: the framework's number reader overflows a
// signed int on long exponents, which is undefined behaviour. Locale-free,
// pure, any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn::numbers
{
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

} // namespace zarn::numbers
