/*
 * Converts fractions, calibration numbers and parameter values to and from the forms the session
 * tree stores. The functions keep no state beyond one constant table of names, and paramIsReadable
 * relies on isNumberText for values held as text.
 */
#include "SessionTreeValues.h"

#include "state/SessionIds.h"

#include "core/files/NumberText.h"

#include <cmath>

namespace zarn::sessiontree
{
int percentOf (double fraction)
{
    if (! (fraction > 0.0)) // also not-a-number
        return 0;
    // The cap comes before the multiplication, so infinity gives 100; 0.125 becomes 12.5 and
    // rounds to 13.
    return (int) std::lround (std::min (fraction, 1.0) * 100.0);
}

juce::String calibrationNumber (float value)
{
    auto text = juce::String ((double) value, 4);
    // Without a point the zeros are significant: trimming would turn "100" into "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

bool isNumberText (const juce::String& trimmed)
{
    return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.-+eE");
}

float parseNumber (const juce::String& text)
{
    // Beyond float's range an infinity, which the calibration check refuses.
    return zarn::text::toFloat (zarn::text::leadingDouble (text));
}

const std::array<juce::Identifier, 6>& calibrationFields()
{
    static const std::array<juce::Identifier, 6> names {
        juce::Identifier ("cutoffLowHz"),
        juce::Identifier ("cutoffHighHz"),
        juce::Identifier ("envLowOct"),
        juce::Identifier ("envHighOct"),
        juce::Identifier ("accentLowOct"),
        juce::Identifier ("accentHighOct"),
    };
    return names;
}

juce::Identifier weightId (int k)
{
    return juce::Identifier (ids::weightPrefix.toString() + juce::String (k));
}

juce::Identifier octaveShareId (int k)
{
    return juce::Identifier ("octave" + juce::String (k));
}

bool paramIsReadable (const juce::ValueTree& param)
{
    const auto& value = param[ids::paramValue];
    // Attributes loaded from XML are text, so number-shaped strings count too; a missing value is
    // neither and is refused.
    const bool isNumber = value.isDouble() || value.isInt() || value.isInt64()
                          || (value.isString() && isNumberText (value.toString().trim()));
    return isNumber && param[ids::paramId].toString().isNotEmpty();
}

} // namespace zarn::sessiontree
