#include "core/files/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace zarn::text
{
juce::String trimmedFixed (double value, int decimals)
{
    // Room for the largest double in fixed notation.
    char buffer[400];
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return juce::String (value);

    auto text = juce::String (buffer, (size_t) (end - buffer));
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

juce::String sixDigits (double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return ec == std::errc() ? juce::String (buffer, (size_t) (end - buffer)) : juce::String();
}

juce::int64 leadingWholeNumber (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 9;
    juce::int64 value = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        value = value > limit ? limit : value * 10 + (*p - '0');

    return negative ? -value : value;
}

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
            significant = significant || (*c >= '1' && *c <= '9');
            if (significant && *c != '-')
                ++wholeDigits;
        }

        if (wholeDigits + exponent > 0)
            return std::nullopt;
        return *first == '-' ? -0.0 : 0.0;
    }

    if (ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace zarn::text
