// The roll in the pattern page of the main window: the page feeds it, its
// edits come back through the page's refresh, and the window gets the keys
// it leaves alone. Screenshot: <build>/screenshots/roll-in-page.png

#include "harness/Stage.h"

#include "core/PatternText.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/window/PluginEditor.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

namespace
{
class RollInPage : public ::testing::Test
{
protected:
    RollInPage() { zarn::folders::support().deleteRecursively(); }
    ~RollInPage() override { zarn::folders::support().deleteRecursively(); }

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    KelvaneAudioProcessor processor { KelvaneAudioProcessor::Deliverable::application, midi };
};

} // namespace

TEST_F (RollInPage, ThePageFeedsTheRollAndTakesItsEditsBack)
{
    auto pattern = kelvane::test::patternFrom ("24 - . 27a . . 31s . 36 . 31 - - . 24a");
    pattern.stepCount = 14;
    processor.setPatternLive (pattern);

    KelvaneAudioProcessorEditor window (processor);
    Stage stage (window);
    Stage::settle();
    auto& roll = window.patternEditor.pianoRoll;
    ASSERT_GT (roll.getWidth(), 80);
    ASSERT_GT (roll.rowHeight(), 0.0f);
    EXPECT_EQ (roll.pattern, processor.getPattern());
    Stage::saveScreenshot (window.patternEditor, "roll-in-page");

    // A click on an empty cell paints the row's note there.
    const auto rowIndex = 12 - 5;
    const juce::Point<float> cell (roll.columnX (4) + 5.0f, roll.rowTop (rowIndex) + roll.rowHeight() / 2.0f);
    stage.click (roll, cell);
    Stage::settle();
    EXPECT_EQ (kelvane::test::textOf (processor.getPattern()), "24 - . 27a 29 . 31s . 36 . 31 - - . 24a");
    EXPECT_EQ (processor.undoDescription(), "Paint notes");
    EXPECT_EQ (roll.selection.to_ulong(), 1u << 4);

    // Its keys act on the selection; Ctrl+Z and Space go on to the window.
    stage.type ("a");
    Stage::settle();
    EXPECT_EQ (processor.undoDescription(), "Accent");
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.type ("z");
    stage.releaseKeys();
    EXPECT_EQ (processor.undoDescription(), "Paint notes");
    EXPECT_TRUE (roll.hasKeyboardFocus (false));
    stage.type (" ");
    EXPECT_EQ (processor.patternTransport.load(), KelvaneAudioProcessor::PatternTransport::play);
    stage.type (" ");
    EXPECT_EQ (processor.patternTransport.load(), KelvaneAudioProcessor::PatternTransport::stop);
}
