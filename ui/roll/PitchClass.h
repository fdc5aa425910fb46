#pragma once

// Pitch classes as the roll and the octave grid name and draw them. Pure,
// any thread.

#include <juce_core/juce_core.h>

namespace zarn::ui::roll
{
/** "C", "C#", ... "B" for a pitch class (any int, taken modulo 12). */
[[nodiscard]] juce::String pitchClassName (int pitchClass);

/** C#, D#, F#, G# and A#: the classes drawn as black keys. */
[[nodiscard]] bool isBlackKey (int pitchClass) noexcept;

} // namespace zarn::ui::roll
