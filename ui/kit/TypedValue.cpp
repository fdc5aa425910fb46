#include "ui/kit/TypedValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zarn::ui::typed
{
namespace
{
/** Whether a number text the reader found out of range is too small rather
    than too large: its first significant digit lies below the point (after
    the exponent is counted). */
bool smallerThanAnyNormal (const std::string& number)
{
    bool found = false, afterPoint = false;
    size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    long long digitsBeforePoint = 0, zerosAfterPoint = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i)
    {
        const auto c = number[i];
        if (c == '.')
        {
            afterPoint = true;
            continue;
        }
        if (! found && c == '0')
        {
            if (afterPoint)
                ++zerosAfterPoint;
            continue;
        }
        found = true;
        if (! afterPoint)
            ++digitsBeforePoint;
    }
    if (! found)
        return true;
    // The power of ten of the first significant digit.
    auto place = digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -(zerosAfterPoint + 1);
    if (i < number.size())
        place += std::strtoll (number.c_str() + i + 1, nullptr, 10);
    return place < 0;
}
} // namespace

std::optional<double> leadingNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    size_t end = 0;
    const auto at = [&utf8] (size_t i) { return i < utf8.size() ? utf8[i] : '\0'; };
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    if (at (end) == '-' || at (end) == '+')
        ++end;
    size_t digits = 0;
    while (isDigit (at (end)))
        ++end, ++digits;
    if (at (end) == '.')
    {
        ++end;
        while (isDigit (at (end)))
            ++end, ++digits;
    }
    if (digits == 0)
        return std::nullopt;

    // An exponent only when digits follow it: "2e" is 2, "2e3" is 2000.
    if (at (end) == 'e' || at (end) == 'E')
    {
        auto e = end + 1;
        if (at (e) == '-' || at (e) == '+')
            ++e;
        if (isDigit (at (e)))
        {
            while (isDigit (at (e)))
                ++e;
            end = e;
        }
    }

    // from_chars takes no leading plus sign.
    const auto start = utf8[0] == '+' ? 1u : 0u;
    double value = 0.0;
    const auto [ptr, error] = std::from_chars (utf8.data() + start, utf8.data() + end, value);
    if (error == std::errc::result_out_of_range && smallerThanAnyNormal (utf8.substr (start, end - start)))
        return 0.0;
    if (error != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    // Too small to tell from zero ("1e-310"): zero, whatever the reader did.
    if (std::abs (value) < std::numeric_limits<double>::min())
        return 0.0;
    return value;
}

namespace
{
/** Whether typed text (a word) is the slider's text for value, with or
    without the slider's suffix, in any letter case. */
bool namesValue (juce::Slider& slider, const juce::String& text, double value)
{
    const auto typed = text.trim();
    if (typed.isEmpty())
        return false;
    const auto shown = slider.getTextFromValue (value).trim();
    const auto suffix = slider.getTextValueSuffix().trim();
    const auto bare = suffix.isNotEmpty() && shown.endsWithIgnoreCase (suffix) ? shown.dropLastCharacters (suffix.length()).trim() : shown;
    return typed.equalsIgnoreCase (shown) || typed.equalsIgnoreCase (bare);
}
} // namespace

bool readsAsValue (juce::Slider& slider, const juce::String& text)
{
    return leadingNumber (text).has_value() || namesValue (slider, text, slider.getValueFromText (text.trim()));
}

void readTypedText (juce::Slider& slider, std::function<std::optional<double> (const juce::String&)> reader)
{
    slider.valueFromTextFunction = [&slider, reader = std::move (reader)] (const juce::String& text)
    {
        if (const auto value = reader (text))
            return *value;
        return slider.getValue();
    };
}

void refuseUnreadableText (juce::Slider& slider)
{
    auto own = slider.valueFromTextFunction;
    slider.valueFromTextFunction = [&slider, own] (const juce::String& text)
    {
        const auto number = leadingNumber (text);
        if (own == nullptr)
            return number.value_or (slider.getValue());
        const auto value = own (text);
        return number.has_value() || namesValue (slider, text, value) ? value : slider.getValue();
    };
}
} // namespace zarn::ui::typed
