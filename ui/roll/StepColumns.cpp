#include "ui/roll/StepColumns.h"

#include <cmath>

namespace zarn::ui::columns
{
float stepWidth (int rollWidth) noexcept
{
    return (float) juce::jmax (rollWidth - keyColumn, 0) / 16.0f;
}

int stepAt (float x, int rollWidth) noexcept
{
    const auto w = stepWidth (rollWidth);
    if (w <= 0.0f)
        return 0;
    return juce::jlimit (0, 15, (int) std::floor ((x - (float) keyColumn) / w));
}

juce::Rectangle<int> playheadArea (int rollWidth, int step, int width, int height) noexcept
{
    if (step < 0 || step > 15 || height <= 0)
        return {};

    // Whole pixels, halves to even (the default rounding mode).
    const double w = (double) juce::jmax (rollWidth - keyColumn, 0) / 16.0;
    const double x = keyColumn + step * w;
    const auto left = (int) std::nearbyint (x - 2.0);
    const auto right = left + (int) std::nearbyint (w + 4.0);
    const auto clippedLeft = juce::jlimit (0, width, left);
    const auto clippedRight = juce::jlimit (0, width, right);
    if (clippedRight <= clippedLeft)
        return {};
    return { clippedLeft, 0, clippedRight - clippedLeft, height };
}

void movePlayhead (juce::Component& child, int& shown, int step, int rollWidth)
{
    if (step == shown)
        return;
    const auto old = shown;
    shown = step;

    // Once the playhead has gone, the child is painted whole. A column
    // painted alone smooths the edges of what crosses its sides (a cell's
    // rounded corner, the playhead's own edge) a shade apart from a whole
    // paint, and those shades would stay until something else repaints it.
    if (step < 0)
    {
        child.repaint();
        return;
    }

    for (const auto s : { old, step })
    {
        const auto area = playheadArea (rollWidth, s, child.getWidth(), child.getHeight());
        if (! area.isEmpty())
            child.repaint (area);
    }
}

} // namespace zarn::ui::columns
