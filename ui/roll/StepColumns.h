#pragma once

// The step columns that the piano roll, the octave grid and the lanes share:
// an 80 px key column at the left of the roll, then 16 equal columns over the
// rest of the roll's width. The grid and the lanes are as wide as the roll
// and take their columns from the roll's width, not their own.
//
// Message thread only (the playhead helper repaints).

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn::ui::columns
{
inline constexpr int keyColumn = 80;

/** The width of one step column for a roll of the given width. */
[[nodiscard]] float stepWidth (int rollWidth) noexcept;

/** The step under x (floor, held to 0-15). */
[[nodiscard]] int stepAt (float x, int rollWidth) noexcept;

/** What to repaint of a child width x height when the playhead leaves or
    enters `step`: from round(x - 2) with the width round(column + 4) (halves
    to even), cut to the child, over its whole height; empty for a step
    outside 0-15 or when nothing is left after the cut. */
[[nodiscard]] juce::Rectangle<int> playheadArea (int rollWidth, int step, int width, int height) noexcept;

/** Moves a child's playhead: nothing when `step` equals `shown`; otherwise
    stores it and repaints only the old and the new column, or, when the
    playhead goes (a step below 0), the whole child. */
void movePlayhead (juce::Component& child, int& shown, int step, int rollWidth);

} // namespace zarn::ui::columns
