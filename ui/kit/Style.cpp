/*
 * Resolves panel and ink colours for a component and paints the shared marks: the logotype, the
 * locked-area hatching and badge, and the shading past the end. The inks follow the panel colour
 * found up the parent chain, while the drawing helpers work only from the area they are given.
 * Helpers that narrow the clip region restore it on return.
 */
#include "ui/kit/Style.h"

#include <cmath>

namespace zarn::ui::style
{
juce::Colour panelColourOf (const juce::Component& c)
{
    for (auto* at = &c; at != nullptr; at = at->getParentComponent())
    {
        // The mask drops the sign extension of a colour stored as a negative 32-bit integer.
        if (const auto* value = at->getProperties().getVarPointer (panelColourProperty))
            return juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (*value) & 0xffffffff));
    }
    return panel;
}

juce::Colour inkOn (const juce::Component& c, juce::Colour ink)
{
    const auto p = panelColourOf (c);
    const auto r = p.getFloatRed(), g = p.getFloatGreen(), b = p.getFloatBlue();
    // The weights add up to 1, so white gives 1. The palette's Red comes to about 0.40 and takes
    // light ink; Orange, at about 0.58, keeps dark ink.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    if (brightness >= 0.5f)
        return ink;

    // Compared without alpha, so a translucent panel ink is still recognised.
    const auto opaque = ink.withAlpha (static_cast<juce::uint8> (0xff));
    if (opaque == panelText)
        return panelTextLight.withAlpha (ink.getAlpha());
    if (opaque == panelDim)
        return panelDimLight.withAlpha (ink.getAlpha());
    return ink;
}

void drawBrandMark (juce::Graphics& g, juce::Rectangle<float> area, float size, juce::Justification j)
{
    const auto u = size / 15.0f;
    const auto firstHeight = juce::jmin (area.getHeight(), 17.0f * u);

    g.setColour (brandLight);
    g.setFont (juce::Font (15.0f * u, juce::Font::bold).withExtraKerningFactor (0.42f));
    g.drawText ("ORVE", area.withHeight (firstHeight), j, false);

    g.setColour (brandDark);
    g.setFont (juce::Font (12.5f * u, juce::Font::plain).withExtraKerningFactor (0.42f));
    g.drawText ("NEL",
                juce::Rectangle<float> (area.getX(),
                                        area.getY() + firstHeight,
                                        area.getWidth(),
                                        juce::jmin (area.getHeight() - firstHeight, 15.0f * u)),
                j,
                false);
}

juce::Colour octaveColour (int band)
{
    static constexpr std::array<juce::uint32, 6> colours { 0xff2b6f8c, 0xff2f9c9e, 0xff46b98a, 0xff7ccf7a, 0xffb5df86, 0xffdbeea9 };
    // Bands -1 to 4 map to indexes 0 to 5, so band 9 is clamped to 4 and takes the last colour.
    return juce::Colour (colours[static_cast<size_t> (juce::jlimit (-1, 4, band) + 1)]);
}

juce::Colour lockedShade (juce::Colour c)
{
    // Changing saturation leaves HSB brightness alone, so the two factors stay independent: `note`
    // goes from about 0.75 to 0.30 in saturation, then from 0.95 to 0.52 in brightness.
    const auto desaturated = c.withSaturation (juce::jmin (c.getSaturation() * 0.4f, 1.0f));
    return desaturated.withBrightness (juce::jmin (desaturated.getBrightness() * 0.55f, 1.0f));
}

void lockedHatch (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    clip.addRoundedRectangle (area, cornerSize);
    g.reduceClipRegion (clip);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x38)));
    const auto h = area.getHeight();
    // Each line runs h across and h down, at 45 degrees, so starting h left of the area also
    // covers its left side.
    for (auto x = area.getX() - h; x < area.getRight(); x += 6.0f)
    {
        g.drawLine (x, area.getBottom(), x + h, area.getY(), 1.2f);
        g.drawLine (x, area.getY(), x + h, area.getBottom(), 1.2f);
    }
}

void lockedEdge (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (lockEdge);
    g.drawRoundedRectangle (area.getX() - 1.0f,
                            area.getY() - 1.0f,
                            juce::jmax (area.getWidth() + 2.0f, 0.0f),
                            juce::jmax (area.getHeight() + 2.0f, 0.0f),
                            cornerSize,
                            1.8f);

    // A 40 by 16 area gives min(20, 14, 12) = 12. The floor of 8 wins on tiny areas, where the
    // badge may reach past the edges.
    auto s = juce::jmin (area.getWidth() / 2.0f, area.getHeight() - 2.0f, 12.0f);
    if (s < 8.0f)
        s = 8.0f;
    const juce::Rectangle<float> badge (area.getRight() - s - 2.0f, area.getCentreY() - s / 2.0f, s, s);
    g.setColour (juce::Colour (0xe0141518));
    g.fillRoundedRectangle (badge, 2.0f);

    const auto m = 0.2f * s;
    const auto w = juce::jmax (s - 2.0f * m, 0.0f);
    const juce::Rectangle<float> inner (badge.getX() + m, badge.getY() + m, w, w);

    const auto arcX = inner.getX() + w / 2.0f;
    // The arc's vertical radius is also 0.42 w, so the shackle's top meets the inner square's top
    // and its ends meet the body.
    const auto arcY = inner.getY() + 0.42f * w;
    juce::Path shackle;
    shackle.addCentredArc (arcX, arcY, 0.31f * w, 0.42f * w, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.setColour (lockMark);
    g.strokePath (shackle, juce::PathStrokeType (juce::jmax (0.11f * s, 1.0f)));

    g.fillRoundedRectangle (inner.getX(), arcY, w, juce::jmax (inner.getY() + w - arcY, 0.0f), 1.0f);
}

void hatch (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (pastEnd);
    g.fillRect (area);

    juce::Graphics::ScopedSaveState state (g);
    // The clip takes whole pixels, so the edges are rounded first; it keeps the slanted lines from
    // spilling sideways.
    g.reduceClipRegion (juce::Rectangle<int> (static_cast<int> (std::round (area.getX())),
                                              static_cast<int> (std::round (area.getY())),
                                              static_cast<int> (std::round (area.getWidth())),
                                              static_cast<int> (std::round (area.getHeight()))));
    g.setColour (juce::Colour (0xff3a3c42));
    const auto h = area.getHeight();
    for (auto x = area.getX() - h; x < area.getRight(); x += 9.0f)
        g.drawLine (x, area.getBottom(), x + h, area.getY(), 1.0f);
}

} // namespace zarn::ui::style
