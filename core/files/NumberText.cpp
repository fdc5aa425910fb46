/*
 * Turns numbers into text and text into numbers with std::to_chars and std::from_chars, which
 * ignore the locale, so the decimal separator is a point everywhere. The parsers come in two
 * kinds: strict ones that must use up the whole text and otherwise return nothing, and lenient
 * ones that read a leading number and fall back to 0. std::from_chars leaves its value untouched
 * when a number is out of range, so the floating-point parsers then work out from the text itself
 * whether it was too large or too small.
 */
#include "core/files/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

namespace zarn::text
{
namespace
{
bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }

/** For a decimal text (no sign) that std::from_chars found out of range:
        whether it is too large (rather than too small). The decimal exponent
        of its first significant digit tells. */
bool tooLarge (std::string_view text)
{
    bool found = false;
    bool afterPoint = false;
    std::int64_t integerDigits = 0;
    std::int64_t fractionZeros = 0;
    std::size_t i = 0;

    // Counts whole digits from the first non-zero one, and zeros between the point and that digit.
    // "250" gives 3 whole digits and position 2; "0.004" gives 2 zeros and position -3.
    for (; i < text.size() && (isDigit (text[i]) || text[i] == '.'); ++i)
    {
        if (text[i] == '.')
        {
            afterPoint = true;
            continue;
        }
        if (! found && text[i] == '0')
        {
            if (afterPoint)
                ++fractionZeros;
            continue;
        }
        found = true;
        if (! afterPoint)
            ++integerDigits;
    }

    // Digits that are all zero have no magnitude, whatever the exponent says.
    if (! found)
        return false;
    // The power of ten of the first significant digit.
    const auto position = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);

    // The exponent, saturated far beyond any double's.
    constexpr std::int64_t limit = std::int64_t { 1 } << 40;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        // Clamped at every digit, so an exponent of any length cannot overflow the 64-bit integer.
        for (; i < text.size() && isDigit (text[i]); ++i)
            exponent = std::min (limit, exponent * 10 + (text[i] - '0'));
        if (negative)
            exponent = -exponent;
    }

    // Comparing with 0 is enough, since a number out of a double's range is hundreds of powers of
    // ten away from 1: "1e400" gives 400, "0.001e-400" gives -403.
    return position + exponent > 0;
}
} // namespace

juce::String trimmedFixed (double value, int decimals)
{
    // Room for the largest double in fixed notation.
    char buffer[400];
    // Fails only when `decimals` asks for more characters than the buffer holds; JUCE's own
    // formatting then takes over.
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return juce::String (value);

    auto text = juce::String (buffer, (size_t) (end - buffer));
    // Without a point the zeros are part of the number: "100" must not become "1". With one,
    // "2.50" becomes "2.5" and "3.00" becomes "3".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A small negative value such as -0.001 at two decimals has been trimmed from "-0.00" to "-0"
    // by now.
    return text == "-0" ? juce::String ("0") : text;
}

// Works like printf's %g: six significant digits without trailing zeros, and an exponent for large
// or tiny values, so 1234567 gives "1.23457e+06".
juce::String sixDigits (double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return ec == std::errc() ? juce::String (buffer, (size_t) (end - buffer)) : juce::String();
}

juce::String sizeText (juce::int64 bytes)
{
    if (bytes == 1)
        return "1 byte";
    // Negative sizes also come through here and are shown as "0 bytes".
    if (bytes < 1024)
        return juce::String (juce::jmax ((juce::int64) 0, bytes)) + " bytes";

    // Three significant digits. Dividing by powers of two is exact, so a
    // whole number of units stays whole and only a real remainder rounds up.
    static constexpr const char* units[] { "kB", "MB", "GB", "TB" };
    auto value = (double) bytes / 1024.0;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes stay in TB with a growing number.
    while (value >= 1024.0 && unit + 1 < std::size (units))
    {
        value /= 1024.0;
        ++unit;
    }
    int decimals = 0;
    if (value < 10.0)
        decimals = 2;
    else if (value < 100.0)
        decimals = 1;
    // Rounding up keeps a size just over a limit from reading as the limit: 4194304 bytes is "4
    // MB", one byte more is "4.01 MB".
    const auto scale = std::pow (10.0, decimals);
    return trimmedFixed (std::ceil (value * scale) / scale, decimals) + " " + units[unit];
}

// Skips leading whitespace, takes one optional sign and stops at the first character that is no
// digit: "12abc" gives 12, and text without a leading number gives 0.
juce::int64 leadingWholeNumber (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // Up to this limit, ten times the value plus a digit still fits. Above it the value is set
    // back to the limit, so an overlong number is no longer exact but stays huge and never wraps.
    constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 9;
    juce::int64 value = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        value = value > limit ? limit : value * 10 + (*p - '0');

    return negative ? -value : value;
}

// Strict: the whole text must be one decimal number, so empty text, surrounding blanks and
// trailing characters all give nullopt.
std::optional<double> readNumber (const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* const last = first + utf8.size();

    // from_chars takes a minus but no plus; a plus before a minus is no number.
    if (first != last && *first == '+')
    {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }

    // Hexadecimal, "inf" and "nan" are not decimal numbers.
    for (auto* c = first; c != last; ++c)
        if (! ((*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == 'e' || *c == 'E'))
            return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars (first, last, value, std::chars_format::general);
    if (end != last || first == last)
        return std::nullopt;

    if (ec == std::errc::result_out_of_range)
    {
        // Too small to hold is zero; too large is refused. Tell them apart by
        // the magnitude's order: the exponent plus the whole digits before
        // the point.
        const auto* e = std::find_if (first, last, [] (char c)
                                      { return c == 'e' || c == 'E'; });
        const auto exponent = e != last ? leadingWholeNumber (juce::String (std::string (e + 1, last))) : 0;

        juce::int64 wholeDigits = 0;
        bool significant = false;
        for (auto* c = first; c != e && *c != '.'; ++c)
        {
            // Leading zeros do not count: "007" has one whole digit.
            significant = significant || (*c >= '1' && *c <= '9');
            if (significant && *c != '-')
                ++wholeDigits;
        }

        // "1e400" gives 1 + 400 and is refused; "-1e-400" gives 1 - 400 and becomes -0.0, keeping
        // its sign.
        if (wholeDigits + exponent > 0)
            return std::nullopt;
        return *first == '-' ? -0.0 : 0.0;
    }

    if (ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
// Lenient: skips blanks, takes one sign and reads as far as the number goes, so " -2.5 dB" gives
// -2.5. No number gives 0, a number too large gives infinity and one too small gives 0. Unlike
// `readNumber` it accepts "inf" and "nan", because std::from_chars does.
double leadingDouble (std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && isBlank (text[i]))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    // One sign only: from_chars would take a second minus itself.
    const auto rest = text.substr (i);
    if (rest.empty() || rest.front() == '-' || rest.front() == '+')
        return 0.0;

    double value = 0.0;
    const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), value, std::chars_format::general);

    if (error == std::errc::invalid_argument)
        return 0.0;
    // `end` lies just past the number even on this error, so `tooLarge` gets the number without
    // the text behind it.
    if (error == std::errc::result_out_of_range)
        value = tooLarge (rest.substr (0, static_cast<std::size_t> (end - rest.data()))) ? std::numeric_limits<double>::infinity() : 0.0;

    return negative ? -value : value;
}

double leadingDouble (const juce::String& text) noexcept
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes() counts the terminating null, which must not be part of the view.
    return leadingDouble (std::string_view (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

// Casting a double beyond float's range is undefined, so such values become infinity before the
// cast. NaN fails both comparisons and passes through as NaN.
float toFloat (double value) noexcept
{
    constexpr double biggest = std::numeric_limits<float>::max();
    if (value > biggest)
        return std::numeric_limits<float>::infinity();
    if (value < -biggest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float> (value);
}

template <typename T>
std::optional<T> wholeNumber (std::string_view digits, int base) noexcept
{
    // std::from_chars would take a minus for the signed types, so both signs are refused here for
    // every type.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;

    T value {};
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value, base);
    // Rejects overflow and leftovers alike: "12a" is nullopt in base 10 but 298 in base 16, and
    // "0x1F" fails in base 16 because the prefix is not understood.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here; a new type needs its own line.
template std::optional<int> wholeNumber<int> (std::string_view, int) noexcept;
template std::optional<std::uint32_t> wholeNumber<std::uint32_t> (std::string_view, int) noexcept;
template std::optional<std::int64_t> wholeNumber<std::int64_t> (std::string_view, int) noexcept;

} // namespace zarn::text
