#pragma once

// The engraved lines of the sound panels: a 1 px line in `engrave` with its
// light edge in `engraveLight` one pixel below (a rule across) or to the right
// (a rule down). Message thread (drawing).

#include "ui/kit/Style.h"

namespace zarn::ui::engraved
{
/** A rule across from x0 to x1 (exclusive) at y. */
inline void across (juce::Graphics& g, int x0, int x1, int y)
{
    if (x1 <= x0)
        return;
    g.setColour (style::engrave);
    g.fillRect (x0, y, x1 - x0, 1);
    g.setColour (style::engraveLight);
    g.fillRect (x0, y + 1, x1 - x0, 1);
}

/** A rule down from y0 to y1 (exclusive) at x. */
inline void down (juce::Graphics& g, int x, int y0, int y1)
{
    if (y1 <= y0)
        return;
    g.setColour (style::engrave);
    g.fillRect (x, y0, 1, y1 - y0);
    g.setColour (style::engraveLight);
    g.fillRect (x + 1, y0, 1, y1 - y0);
}

/** A section's title: bold 12 pt in the panel's dim ink, centred in the top
    14 px of area, shortened with an ellipsis when too long. */
inline void heading (juce::Graphics& g, const juce::Component& panel, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (style::inkOn (panel, style::panelDim));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (text, area.getX(), area.getY(), area.getWidth(), 14, juce::Justification::centred, true);
}

} // namespace zarn::ui::engraved
