#pragma once

// The step columns that the piano roll, the octave grid and the step lanes
// share: an 80 px key column at the left, then 16 equal columns over the rest
// of the roll's width. The grid and the lanes are laid out at the roll's x and
// width and take their columns from the roll's width, so a step lines up in
// every strip. Pure arithmetic, any thread.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace zarn::ui::roll
{
/** Width of the key column (and of the band and lane captions beside it). */
inline constexpr float keyColumnWidth = 80.0f;

inline constexpr int numSteps = 16;

/** The step columns of a roll of the given width. A width of 80 px or less
    leaves columns of width 0, which no pointer position may be divided by. */
struct StepColumns
{
    float rollWidth = 0.0f;

    [[nodiscard]] float gridWidth() const noexcept { return std::max (rollWidth - keyColumnWidth, 0.0f); }
    [[nodiscard]] float width() const noexcept { return gridWidth() / (float) numSteps; }
    [[nodiscard]] float x (int step) const noexcept { return keyColumnWidth + (float) step * width(); }

    /** Whether x lies over the steps (the key column and anything right of
        the last step do not). */
    [[nodiscard]] bool contains (float px) const noexcept { return px >= keyColumnWidth && px < keyColumnWidth + gridWidth(); }

    /** The step under x, 0-15; 0 while the columns have no width. */
    [[nodiscard]] int stepAt (float px) const noexcept
    {
        const auto w = width();
        if (w <= 0.0f)
            return 0;
        return std::clamp ((int) std::floor ((px - keyColumnWidth) / w), 0, numSteps - 1);
    }

    /** Step s's column from top to top + height. */
    [[nodiscard]] juce::Rectangle<float> column (int step, float top, float height) const noexcept
    {
        return { x (step), top, width(), height };
    }
};

/** "C", "C#", ... "B" for a pitch class (any int, taken modulo 12). */
[[nodiscard]] juce::String pitchClassName (int pitchClass);

/** C#, D#, F#, G# and A#: the classes drawn as black keys. */
[[nodiscard]] bool isBlackKey (int pitchClass) noexcept;

} // namespace zarn::ui::roll
