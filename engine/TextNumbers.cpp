#include "engine/TextNumbers.h"

#include <cmath>

namespace zarn::params
{
double leadingNumber (const juce::String& text) noexcept
{
    const auto n = text.getDoubleValue();
    return std::isnan (n) ? 0.0 : n;
}
} // namespace zarn::params
