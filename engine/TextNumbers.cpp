/*
 * Passes on what the core parser reads, with its NaN turned into 0.
 */
#include "engine/TextNumbers.h"

#include "core/files/NumberText.h"

#include <cmath>

namespace zarn::params
{
double leadingNumber (const juce::String& text) noexcept
{
    const auto n = zarn::text::leadingDouble (text);
    return std::isnan (n) ? 0.0 : n;
}
} // namespace zarn::params
