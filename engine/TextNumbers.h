#pragma once

// Reading numbers out of texts that a user or a host typed into a parameter.

#include <juce_core/juce_core.h>

namespace zarn::params
{
/** The number a text begins with (white space and a sign allowed before it);
    0 when it begins with none. "nan" is no number here, so that a typed text
    can never put a NaN into a parameter; an infinity is kept (the parameter's
    range holds it). */
[[nodiscard]] double leadingNumber (const juce::String& text) noexcept;
} // namespace zarn::params
