// Where the pattern page puts its parts, in the application and in a host,
// at the main window's size and on pages too small for everything.
// Screenshots: <build>/screenshots/pattern-page.png, pattern-page-host.png

#include "PageFixture.h"

#include "core/PatternText.h"
#include "harness/Pixels.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::PatternPageTest;
using zarn::uitest::Stage;
using R = juce::Rectangle<int>;

namespace
{
using PageLayout = PatternPageTest;

TEST_F (PageLayout, TheApplicationPageMatchesTheWorkedExample)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);
    placePage (page);

    EXPECT_EQ (page.transportBar.getBounds(), R (0, 9, 254, 64));
    EXPECT_EQ (page.stepsSlider.getBounds(), R (120, 45, 134, 28));
    EXPECT_EQ (page.toolsPanel.getBounds(), R (0, 604, 1096, 118));
    EXPECT_EQ (page.octaveGrid.getBounds(), R (5, 101, 1086, 65));
    EXPECT_EQ (page.pianoRoll.getBounds(), R (5, 186, 1086, 301));
    EXPECT_EQ (page.accentLane.getBounds(), R (5, 505, 1086, 20));
    EXPECT_EQ (page.slideLane.getBounds(), R (5, 525, 1086, 20));
    EXPECT_EQ (page.tieLane.getBounds(), R (5, 545, 1086, 20));
    EXPECT_EQ (page.muteLane.getBounds(), R (5, 565, 1086, 20));

    // The record row inside the transport bar; the badge lies over the mode key.
    EXPECT_EQ (page.transportBar.recordKey.getBounds(), R (0, 36, 30, 28));
    EXPECT_EQ (page.transportBar.modeKey.getBounds(), R (33, 36, 63, 28));
    EXPECT_EQ (page.transportBar.recordCount.getBounds(), page.transportBar.modeKey.getBounds());
    EXPECT_EQ (page.transportBar.playKey.getBounds(), R (0, 0, 30, 28));
    EXPECT_EQ (page.transportBar.stopKey.getBounds(), R (66, 0, 30, 28));
    EXPECT_EQ (page.transportBar.tempoSlider.getBounds(), R (120, 0, 80, 28));
    EXPECT_EQ (page.transportBar.tempoUpKey.getBounds(), R (230, 0, 24, 28));

    // The lamp column follows the widest lamp; the unit strip takes the rest.
    const auto lampW = juce::jmax (page.tripletLamp.inlineWidth(), page.clockOutLamp.inlineWidth(), page.midiOutLamp.inlineWidth());
    for (auto [lamp, y] : { std::pair { &page.tripletLamp, 3 }, { &page.clockOutLamp, 30 }, { &page.midiOutLamp, 57 } })
        EXPECT_EQ (lamp->getBounds(), R (278, y, lamp->inlineWidth(), 22)) << lamp->getButtonText();
    EXPECT_EQ (page.unitStrip.getBounds(), R (278 + lampW + 24, 0, 1096 - (278 + lampW + 24), 82));

    // In the application the clock-out lamp is shown and daw sync is not.
    EXPECT_EQ (page.clockOutLamp.getParentComponent(), &page);
    EXPECT_EQ (page.dawSyncLamp.getParentComponent(), nullptr);
    for (auto* hidden : { &page.undoKey, &page.redoKey, &page.clearKey, &page.resetKey })
    {
        EXPECT_FALSE (hidden->isVisible());
        EXPECT_TRUE (hidden->getBounds().isEmpty());
    }
}

TEST_F (PageLayout, DrawsTheDividersTheStripRuleAndTheThreeWells)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);
    placePage (page);
    const auto image = Stage::render (page);
    const auto at = [&image] (int x, int y)
    { return image.getPixelAt (x, y); };

    // Engraved dividers after the transport, the step count and the lamps.
    const auto lampW = juce::jmax (page.tripletLamp.inlineWidth(), page.clockOutLamp.inlineWidth(), page.midiOutLamp.inlineWidth());
    for (auto x : { 108, 266, 278 + lampW + 12 })
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (colourNear (at (x, 40), style::engrave, 0));
        EXPECT_TRUE (colourNear (at (x + 1, 40), style::engraveLight, 0));
        EXPECT_TRUE (colourNear (at (x + 2, 40), style::panel, 0));
    }
    EXPECT_TRUE (colourNear (at (600, 87), style::engrave, 0));
    EXPECT_TRUE (colourNear (at (600, 88), style::engraveLight, 0));

    // The wells around the octave grid, the roll and the lanes: a dark
    // bezel, the ground inside it, and bare panel between them.
    for (auto [top, bottom] : { std::pair { 99, 168 }, { 186, 487 }, { 505, 585 } })
    {
        SCOPED_TRACE (top);
        const auto mid = (top + bottom) / 2;
        EXPECT_TRUE (colourNear (at (1, mid), style::bezel, 0));
        EXPECT_TRUE (colourNear (at (4, mid), style::background, 0));
        EXPECT_TRUE (colourNear (at (1091 + 3, mid), style::bezel, 0));
        EXPECT_TRUE (colourNear (at (600, top - 4), style::bezel, 0));
        EXPECT_TRUE (colourNear (at (600, bottom + 4), style::bezel, 0));
    }
    for (auto y : { 92, 177, 496 })
        EXPECT_TRUE (colourNear (at (600, y), style::panel, 0)) << y;
}

TEST_F (PageLayout, AHostShowsDawSyncInPlaceOfClockOut)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    PatternEditor page (*processor);
    placePage (page);

    EXPECT_EQ (page.dawSyncLamp.getParentComponent(), &page);
    EXPECT_EQ (page.clockOutLamp.getParentComponent(), nullptr);
    EXPECT_EQ (page.dawSyncLamp.getBounds(), R (278, 30, page.dawSyncLamp.inlineWidth(), 22));

    // The page's timer never counts clock ticks in a host.
    Stage stage (page);
    Stage::runFor (100);
    EXPECT_EQ (page.clockTicks, 0);
    Stage::saveScreenshot (page, "pattern-page-host");
}

TEST_F (PageLayout, SmallPagesShrinkEveryPartWithoutNegativeSizes)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);

    for (auto size : { juce::Point { 300, 60 }, juce::Point { 120, 200 }, juce::Point { 0, 0 } })
    {
        page.setSize (size.x, size.y);
        SCOPED_TRACE (size.toString());
        for (auto* c : page.getChildren())
        {
            EXPECT_GE (c->getWidth(), 0) << c->getName();
            EXPECT_GE (c->getHeight(), 0) << c->getName();
        }
        EXPECT_LE (page.unitStrip.getRight(), juce::jmax (size.x, 0));
    }

    // A strip lower than the bar moves the bar up.
    page.setSize (600, 60);
    EXPECT_EQ (page.transportBar.getY(), -2);
    EXPECT_EQ (page.unitStrip.getHeight(), 60);
}

TEST_F (PageLayout, LanesGrowOnePixelForEverySeventeenPixelsOfMiddleArea)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);

    // The middle area is the page height less 226 (strip, gaps and tools).
    for (auto [height, lane] : { std::pair { 587, 12 }, { 588, 13 }, { 604, 13 }, { 605, 14 }, { 722, 20 } })
    {
        page.setSize (1096, height);
        EXPECT_EQ (page.accentLane.getHeight(), lane) << "page height " << height;
        EXPECT_EQ (page.muteLane.getHeight(), lane) << "page height " << height;
        EXPECT_EQ (page.octaveGrid.getHeight(), 65) << "page height " << height;
    }

    // A very low page: the roll gives way before the lanes shrink.
    page.setSize (1096, 380);
    EXPECT_EQ (page.pianoRoll.getHeight(), 0);
    EXPECT_EQ (page.accentLane.getHeight(), 12);
}

TEST_F (PageLayout, ScreenshotOfAPatternPlaying)
{
    auto processor = makeProcessor();
    processor->applyEdit (kelvane::test::patternFrom ("24a - 36 . 31s 29 - . 24 27a 29 . 31 - 36s 34", 16), "Paint notes");
    auto extras = processor->currentExtras();
    extras.mutes = 1u << 9;
    extras.locks.accent = 1u;
    processor->applyEdit (processor->getPattern(), extras, "Mute");

    PatternEditor page (*processor);
    placePage (page);
    Stage stage (page);
    processor->playPosition.store (5.5);
    processor->setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);
    Stage::runUntil ([&]
                     { return page.pianoRoll.playheadStep == 5 && page.transportBar.playKey.getToggleState(); });
    EXPECT_EQ (page.pianoRoll.playheadStep, 5);
    EXPECT_TRUE (page.transportBar.playKey.getToggleState());
    Stage::saveScreenshot (page, "pattern-page");
    processor->playPosition.store (-1.0);
}

} // namespace
