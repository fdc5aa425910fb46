// The pattern page inside the main window: where it sits, the window's keys
// (Ctrl+Z, Space) over the page's edits and transport keys, and mapped
// controllers reaching the page's hidden command keys.
// Screenshot: <build>/screenshots/main-window-pattern-page.png

#include "PageFixture.h"

#include "core/PatternText.h"
#include "ui/window/PluginEditor.h"

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::uitest::PatternPageTest;
using zarn::uitest::Stage;
using R = juce::Rectangle<int>;

namespace
{
class PageInWindow : public PatternPageTest
{
protected:
    void SetUp() override
    {
        PatternPageTest::SetUp();
        processor = makeProcessor();
        window = std::make_unique<KelvaneAudioProcessorEditor> (*processor);
    }

    void TearDown() override
    {
        window.reset();
        processor.reset();
        PatternPageTest::TearDown();
    }

    PatternEditor& page() { return window->patternEditor; }

    void undoKey (Stage& stage)
    {
        stage.holdKeys (juce::ModifierKeys::commandModifier);
        stage.type ("z");
        stage.releaseKeys();
    }

    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<KelvaneAudioProcessorEditor> window;
};

TEST_F (PageInWindow, ThePageFillsTheWindowBelowTheSoundRow)
{
    ASSERT_EQ (window->getBounds().getWidth(), 1120);
    EXPECT_EQ (page().getBounds(), R (12, 174, 1096, 722));
    EXPECT_EQ (page().pianoRoll.getBounds(), R (5, 186, 1086, 301));
    EXPECT_EQ (page().toolsPanel.getBounds(), R (0, 604, 1096, 118));

    Stage stage (*window);
    processor->applyEdit (patternFrom ("24 - 31a 36s . 27 29 - 24 . 31 34a 36 - . 24"), "Paint notes");
    Stage::settle();
    Stage::saveScreenshot (*window, "main-window-pattern-page");
}

TEST_F (PageInWindow, CtrlZTakesBackEachOfThePagesEdits)
{
    processor->applyEdit (patternFrom ("24 28 31 36", 15), "Paint notes");
    auto s = processor->getEditorSettings();
    s.randomOctaves = (1 << 1) | (1 << 5); // bands 0 and 4: the die always moves C2
    processor->setEditorSettings (s);
    Stage stage (*window);
    Stage::settle();
    const auto start = processor->getPattern();

    const auto stepsKey = [this] (const juce::String& text)
    {
        juce::Button* key = nullptr;
        for (auto* c : page().stepsSlider.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
                key = b;
        return key;
    };
    ASSERT_NE (stepsKey ("-"), nullptr);
    ASSERT_NE (stepsKey ("+"), nullptr);

    // The name of band 3 in the octave grid (root C: band 4 on top) lets the
    // randomizer use that band too, which reshapes the pattern.
    auto& grid = page().octaveGrid;
    const juce::Point<float> bandThree (40.0f, (float) grid.getHeight() / 5.0f * 1.5f);

    const std::vector<std::tuple<juce::Component*, juce::Point<float>, juce::String>> edits {
        { stepsKey ("-"), { 10.0f, 10.0f }, "Set step count to 14" },
        { stepsKey ("+"), { 10.0f, 10.0f }, "Set step count to 16" },
        { &page().tripletLamp, { 10.0f, 10.0f }, "Triplet on" },
        { &grid.die, { 10.0f, 10.0f }, "Randomize octaves" },
    };
    for (const auto& [control, point, label] : edits)
    {
        SCOPED_TRACE (label);
        const auto before = processor->getPattern();
        stage.click (*control, point);
        EXPECT_EQ (processor->undoDescription(), label);
        EXPECT_NE (processor->getPattern(), before);
        undoKey (stage);
        EXPECT_EQ (processor->getPattern(), before);
    }
    EXPECT_EQ (processor->getPattern(), start);
    EXPECT_EQ (processor->undoDescription(), "Paint notes");
    EXPECT_FALSE (page().tripletLamp.getToggleState());
    EXPECT_EQ (page().stepsSlider.getValue(), 15.0);

    // After the pattern die, another band allowed in the octave grid makes a
    // new pattern with it: one step that Ctrl+Z takes back.
    stage.click (page().toolsPanel.randomizeDie, { 10.0f, 10.0f });
    const auto randomised = processor->getPattern();
    ASSERT_NE (randomised, start);
    stage.click (grid, bandThree);
    EXPECT_EQ (processor->getEditorSettings().randomOctaves, (1 << 1) | (1 << 4) | (1 << 5));
    EXPECT_EQ (processor->undoDescription(), "Randomizer dials");
    EXPECT_NE (processor->getPattern(), randomised);
    undoKey (stage);
    EXPECT_EQ (processor->getPattern(), randomised);
}

TEST_F (PageInWindow, SpaceAndMappedControllersReachTheTransportAndTheHiddenKeys)
{
    Stage stage (*window);
    stage.type (" ");
    EXPECT_EQ (processor->patternTransport.load(), KelvaneAudioProcessor::PatternTransport::play);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page().transportBar.playKey.getToggleState(); }));
    window->midiControl ("ui:transport.stop", 1.0f, true);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page().transportBar.stopKey.getToggleState(); }));

    // The hidden undo and redo keys, reached by their controllers only while
    // there is something to take back or bring back.
    processor->applyEdit (patternFrom ("30"), "Paint notes");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return page().undoKey.isEnabled(); }));
    window->midiControl ("ui:pattern.undo", 1.0f, true);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return textOf (processor->getPattern()).empty(); }));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! page().undoKey.isEnabled() && page().redoKey.isEnabled(); }));
    window->midiControl ("ui:pattern.redo", 1.0f, true);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return textOf (processor->getPattern()) == "30"; }));

    // The clear key, reached by its controller.
    window->midiControl ("ui:pattern.clear", 1.0f, true);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return processor->undoDescription() == "Clear"; }));
}

} // namespace
