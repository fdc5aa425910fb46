// A window that rests asks for nothing, yet paints what changes: a change
// asked for after a rest reaches the screen, and so does the last of many
// asked for in quick succession. A tooltip window on a parent shows its tip
// once the pointer has rested on a component with one, keeps it while the
// pointer rests, and takes it away when the pointer leaves or clicks.

#include "app/XWindows.h"
#include "harness/Stage.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;
namespace xw = zarn::uitest::xwindows;

namespace
{
struct Swatch final : juce::Component
{
    juce::Colour colour { 0xffd02020 };
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

/** What the screen shows at a point, 0xRRGGBB; 0xffffffff when unreadable. */
std::uint32_t screenAt (juce::Point<int> p)
{
    const auto pixels = xw::grabScreen (p.x, p.y, 1, 1);
    return pixels.empty() ? 0xffffffffu : pixels.front();
}

std::uint32_t rgb (juce::Colour c)
{
    return c.getARGB() & 0xffffffu;
}

TEST (QuietWindow, PaintsAChangeAfterARestAndTheLastOfABurst)
{
    Swatch swatch;
    swatch.setSize (120, 80);
    Stage stage (swatch, { 60, 60 });
    const auto centre = swatch.localPointToGlobal (juce::Point<int> (60, 40));

    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return screenAt (centre) == rgb (swatch.colour); },
                                  2000));

    // After a rest, one change.
    Stage::runFor (300);
    swatch.colour = juce::Colour (0xff2040c0);
    swatch.repaint();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return screenAt (centre) == rgb (swatch.colour); },
                                  2000));

    // Many changes, each asked for as soon as the last was handed over: the
    // last one stays on the screen.
    for (int i = 0; i < 40; ++i)
    {
        swatch.colour = juce::Colour ((juce::uint8) (i * 6), (juce::uint8) (200 - i * 4), (juce::uint8) 90);
        swatch.repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return screenAt (centre) == rgb (swatch.colour); },
                                  2000));
}

struct TippedArea final : juce::Component,
                          juce::SettableTooltipClient
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

struct TipHost final : juce::Component
{
    TipHost()
    {
        area.setTooltip ("What this does.");
        area.setBounds (20, 20, 160, 60);
        addAndMakeVisible (area);
        plain.setBounds (20, 110, 160, 60);
        addAndMakeVisible (plain);
        setSize (400, 220);
        tips = std::make_unique<juce::TooltipWindow> (this, 300);
    }

    TippedArea area;
    juce::Component plain;
    std::unique_ptr<juce::TooltipWindow> tips;
};

TEST (QuietWindow, ATooltipShowsAfterARestAndGoesWhenThePointerLeavesOrClicks)
{
    TipHost host;
    Stage stage (host, { 60, 60 });
    const auto tipShown = [&]
    { return host.tips->isVisible(); };

    stage.moveTo (host.area, { 40.0f, 30.0f });
    EXPECT_TRUE (Stage::runUntil (tipShown, 3000));
    Stage::runFor (600);
    EXPECT_TRUE (tipShown());

    // The pointer leaves the window.
    stage.moveToScreen ({ 900, 700 });
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! tipShown(); },
                                  3000));

    // Back after a long rest: the tip comes again; a component without one
    // takes it away.
    Stage::runFor (1200);
    stage.moveTo (host.area, { 80.0f, 30.0f });
    EXPECT_TRUE (Stage::runUntil (tipShown, 3000));
    stage.moveTo (host.plain, { 80.0f, 30.0f });
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! tipShown(); },
                                  3000));

    // A click takes it away.
    stage.moveTo (host.area, { 60.0f, 20.0f });
    EXPECT_TRUE (Stage::runUntil (tipShown, 3000));
    stage.click (host.area, { 60.0f, 20.0f });
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! tipShown(); },
                                  3000));
}

} // namespace
