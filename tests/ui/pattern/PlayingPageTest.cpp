// The page while the processor plays from a scripted clock: the audio
// callback is run block by block on a clock the test moves, and the page
// follows through its timers as it would in the application. The playhead
// moves column by column and leaves nothing on the screen when play stops;
// a three-pass take ends in the offer to write the passes, which go into the
// slots after the current one.

#include "PageFixture.h"

#include "app/XWindows.h"

#include "core/PatternText.h"
#include "core/device/SenderTestSupport.h"
#include "ui/roll/StepColumns.h"

#include <vector>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::uitest::PatternPageTest;
using zarn::uitest::RepaintSpy;
using zarn::uitest::Stage;

namespace
{
class PlayingPage : public PatternPageTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;
    static constexpr double samplesPerStep = rate * 60.0 / 120.0 / 4.0; // 16ths at 120 BPM

    void SetUp() override
    {
        PatternPageTest::SetUp();
        processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi, clock);
        processor->prepareToPlay (rate, block);
        page = std::make_unique<PatternEditor> (*processor);
        placePage (*page);
    }

    void TearDown() override
    {
        page.reset();
        processor->releaseResources();
        processor.reset();
        PatternPageTest::TearDown();
    }

    /** Runs the audio callback for `steps` sixteenths, the clock moving
        with the audio, then delivers what it posted. What the pump and the
        page's timers make of it comes later: tests wait for that. */
    void playSteps (double steps)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midiOut;
        const auto total = (std::int64_t) std::llround (steps * samplesPerStep);
        for (std::int64_t done = 0; done < total; done += block)
        {
            const auto n = (int) std::min<std::int64_t> (block, total - done);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            midiOut.clear();
            processor->processBlock (buffer, midiOut);
            clock.advance (n * 1000.0 / rate);
        }
        Stage::settle();
    }

    zarn::test::ManualClock clock { 50000.0 };
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<PatternEditor> page;
};

TEST_F (PlayingPage, ThePlayheadMovesColumnByColumn)
{
    processor->applyEdit (patternFrom ("24 27 29 31 24 27 29 31"), "Paint notes");
    Stage stage (*page);
    auto& spy = RepaintSpy::watch (page->pianoRoll);

    stage.click (page->transportBar.playKey);
    playSteps (0.5);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->pianoRoll.playheadStep == 0; }));

    const auto colW = (float) (page->pianoRoll.getWidth() - 80) / 16.0f;
    for (int step = 1; step < 20; ++step)
    {
        spy.areas.clear();
        playSteps (1.0);
        const auto expected = step % 16;
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return page->muteLane.playheadStep == expected; }));
        ASSERT_EQ (page->pianoRoll.playheadStep, expected);
        EXPECT_EQ (page->accentLane.playheadStep, expected);

        // Only the column left and the column entered are repainted.
        ASSERT_EQ (spy.areas.size(), 2u) << "step " << step;
        const auto previous = (expected + 15) % 16;
        EXPECT_TRUE (spy.areas[0].contains ((int) (80.0f + colW * ((float) previous + 0.5f)), 10));
        EXPECT_TRUE (spy.areas[1].contains ((int) (80.0f + colW * ((float) expected + 0.5f)), 10));
    }

    stage.click (page->transportBar.stopKey);
    playSteps (0.5);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->pianoRoll.playheadStep == -1; }));
}

TEST_F (PlayingPage, AThreePassTakeIsOfferedAndWrittenIntoTheNextSlots)
{
    processor->applyEdit (patternFrom ("24 27 29 31"), "Paint notes");
    Stage stage (*page);
    ASSERT_EQ (processor->recordMode.load(), 0); // pass

    stage.click (page->transportBar.recordKey);
    stage.click (page->transportBar.playKey);

    // Edit while it plays: each time the pattern comes round it is kept as
    // it is then. The last pass repeats the one before and is dropped.
    const auto passesKept = [this] (size_t n)
    {
        return Stage::runUntil ([this, n]
                                { return processor->recordedPasses.size() == n; });
    };
    playSteps (16.25);
    ASSERT_TRUE (passesKept (1));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->transportBar.recordCount.text == "1 pat"; }));
    processor->applyEdit (patternFrom ("24 27 29 36"), "Paint notes");
    playSteps (16.0);
    ASSERT_TRUE (passesKept (2));
    processor->applyEdit (patternFrom ("24 27 34 36"), "Paint notes");
    playSteps (16.0);
    ASSERT_TRUE (passesKept (3));
    playSteps (16.0);
    ASSERT_TRUE (passesKept (4));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->transportBar.recordCount.text == "3 pat"; }));

    stage.click (page->transportBar.recordKey);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    EXPECT_EQ (openDialog (*page)->title, "Recorded 3 patterns");
    stage.click (*keysOf (*openDialog (*page))[0]); // "Write to slots..."
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuOpen(); }));
    stage.click (*openMenuItems().back()); // "The next slot: 1-A2"
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->isSlotUsed (3); }));

    EXPECT_EQ (textOf (processor->getSlotPattern (1)), "24 27 29 31");
    EXPECT_EQ (textOf (processor->getSlotPattern (2)), "24 27 29 36");
    EXPECT_EQ (textOf (processor->getSlotPattern (3)), "24 27 34 36");
    EXPECT_FALSE (processor->isSlotUsed (4));
    stage.click (page->transportBar.stopKey);
    playSteps (0.5);
}

} // namespace

namespace
{
/** What the screen shows of a component right of the key column. */
std::vector<std::uint32_t> onScreen (juce::Component& c)
{
    const auto screen = c.getScreenBounds().withTrimmedLeft (zarn::ui::columns::keyColumn);
    return zarn::uitest::xwindows::grabScreen (screen.getX(), screen.getY(), screen.getWidth(), screen.getHeight());
}

/** How many pixels of two looks differ clearly. */
int differing (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto x = juce::Colour ((juce::uint32) (0xff000000u | a[i])), y = juce::Colour ((juce::uint32) (0xff000000u | b[i]));
        n += std::abs (x.getRed() - y.getRed()) + std::abs (x.getGreen() - y.getGreen()) + std::abs (x.getBlue() - y.getBlue()) > 6 ? 1 : 0;
    }
    return n;
}
} // namespace

// Once play stops, the octave strip shows nothing of the playhead: the screen
// shows it as it did before play. (A column painted alone smooths the edges
// of what crosses its sides a shade apart from a whole paint: the playhead's
// own edge stayed as a faint line, and the corners of cells as a dozen dots.
// Where the window paints the strip together with other areas, a pixel or
// two may come out a shade apart all the same: not a trace of the playhead.)
TEST_F (PlayingPage, NothingOfThePlayheadStaysInTheOctaveStripOncePlayStops)
{
    processor->applyEdit (patternFrom ("24 27 29 31 24 27 29 31 36 . 24a - 29s 31"), "Paint notes");
    Stage stage (*page);
    auto& strip = page->octaveGrid;
    strip.repaint();
    Stage::runFor (100);
    const auto before = onScreen (strip);

    stage.click (page->transportBar.playKey);
    playSteps (0.5);
    for (int step = 0; step < 20; ++step)
    {
        if (step > 0)
            playSteps (1.0);
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return strip.playheadStep == step % 16; }));
    }
    stage.click (page->transportBar.stopKey);
    playSteps (0.5);
    ASSERT_TRUE (Stage::runUntil ([&strip]
                                  { return strip.playheadStep == -1; }));

    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return differing (onScreen (strip), before) <= 2; }))
        << differing (onScreen (strip), before) << " pixels left of the playhead";
    Stage::saveScreenshot (*page, "pattern-page-after-play");
}
