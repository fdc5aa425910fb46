#pragma once

// Pixel checks for rendered components.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace zarn::uitest
{
/** Passes when every channel (alpha too) of actual lies within tolerance of
    expected. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto off = [] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b); };
    const auto worst = juce::jmax (off (actual.getAlpha(), expected.getAlpha()),
                                   off (actual.getRed(), expected.getRed()),
                                   off (actual.getGreen(), expected.getGreen()),
                                   off (actual.getBlue(), expected.getBlue()));
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (true);
}

/** The pixel of area that differs most from background (by the sum of its
    channel differences): the core of text drawn on it. */
inline juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    auto bestDistance = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                           + std::abs (c.getBlue() - background.getBlue());
            if (d > bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
    }
    return best;
}

} // namespace zarn::uitest
