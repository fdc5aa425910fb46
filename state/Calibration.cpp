#include "Calibration.h"

#include <array>
#include <cmath>

namespace zarn
{
namespace
{
    juce::String trimmedFixed (double value, int decimals)
    {
        auto text = juce::String (value, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
    }

    std::array<float, 6> fieldsOf (const Calibration& c)
    {
        return { c.cutoffLowHz, c.cutoffHighHz, c.envLowOct, c.envHighOct, c.accentLowOct, c.accentHighOct };
    }
} // namespace

namespace calibration
{
    juce::String hz (float x)
    {
        if (x < 999.5f)
            return juce::String (juce::roundToInt (x)) + " Hz"; // halves to even, as the rest of the UI shows them

        const float k = x / 1000.0f;
        return trimmedFixed ((double) k, x < 9995.0f ? 2 : 1) + " kHz";
    }

    juce::String oct (float x)
    {
        return trimmedFixed ((double) x, 1);
    }
} // namespace calibration

bool Calibration::operator== (const Calibration& other) const
{
    const auto mine = fieldsOf (*this);
    const auto theirs = fieldsOf (other);

    for (size_t i = 0; i < mine.size(); ++i)
    {
        const float a = mine[i];
        const float b = theirs[i];
        if (std::isnan (a) || std::isnan (b))
            return false;
        if (! (std::abs (a - b) <= 0.001f * std::max (std::abs (b), 1.0f)))
            return false;
    }
    return true;
}

juce::String Calibration::describe() const
{
    using calibration::hz;
    using calibration::oct;
    return "cutoff " + hz (cutoffLowHz) + " - " + hz (cutoffHighHz)
         + ", env mod " + oct (envLowOct) + " - " + oct (envHighOct)
         + " oct, accent " + oct (accentLowOct) + " - " + oct (accentHighOct) + " oct";
}

juce::String Calibration::problem() const
{
    using calibration::hz;
    using calibration::oct;

    for (float v : fieldsOf (*this))
        if (! std::isfinite (v))
            return "a value that is not a number";

    if (cutoffLowHz < 20.0f || cutoffHighHz > 20000.0f)
        return "cutoff outside " + hz (20.0f) + " - " + hz (20000.0f) + " (" + hz (cutoffLowHz) + " - " + hz (cutoffHighHz) + ")";

    if (! (cutoffLowHz < cutoffHighHz))
        return "cutoff low (" + hz (cutoffLowHz) + ") not below high (" + hz (cutoffHighHz) + ")";

    if (envLowOct < 0.0f || envHighOct > 8.0f || envLowOct > envHighOct)
        return "env mod " + oct (envLowOct) + " - " + oct (envHighOct) + " oct (0 to " + oct (8.0f) + ", low not above high)";

    if (accentLowOct < 0.0f || accentHighOct > 4.0f || accentLowOct > accentHighOct)
        return "accent " + oct (accentLowOct) + " - " + oct (accentHighOct) + " oct (0 to " + oct (4.0f) + ", low not above high)";

    return {};
}

} // namespace zarn
