/*
 * Turns a pitch class into its display name or key colour, folding any int into 0-11 with floorMod
 * first, so -1 gives B.
 */
#include "ui/roll/PitchClass.h"

#include "core/domain/Pattern.h"

#include <array>

namespace zarn::ui::roll
{
juce::String pitchClassName (int pitchClass)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[(size_t) zarn::domain::floorMod (pitchClass, 12)];
}

bool isBlackKey (int pitchClass) noexcept
{
    // Bits 1, 3, 6, 8 and 10 of 0x54A are set, one per black key.
    return ((0x54A >> zarn::domain::floorMod (pitchClass, 12)) & 1) != 0;
}

} // namespace zarn::ui::roll
