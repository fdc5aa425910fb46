// The question after a pattern without a root or scale is opened, in the main
// window: it covers what lies under it whole, and its numbered answers and
// Escape work from the keys, as its "1.", "2.", "3." promise.
// Picture: <build>/screenshots/window-scale-question.png

#include "WindowFixture.h"

#include "core/PatternText.h"
#include "core/protocol/Td3Dump.h"

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
class ScaleQuestion : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        folder = juce::File::createTempFile ("scale-question");
        folder.createDirectory();
        // A dump from the unit carries no root or scale; the tools stand on D
        // major with snap to scale on, so that fitting moves its notes.
        file = folder.getChildFile ("written on C.syx");
        const auto bytes = *zarn::protocol::encodePatternDump (written, {}).bytes;
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        auto tools = processor->getEditorSettings();
        tools.scaleRoot = 2;
        tools.scaleMask = 0xAB5; // major
        tools.fitNotes = true;
        processor->setEditorSettings (tools);
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        folder.deleteRecursively();
    }

    ToolsPanel::UnsetPrompt& prompt() { return *window->patternEditor.toolsPanel.unsetPrompt; }

    /** Opens the file into the current slot; the question shows. */
    void openAndWaitForTheQuestion()
    {
        // Only a pattern that changes the slot is asked about.
        processor->applyEdit (patternFrom ("36"), "Draw");
        window->patternEditor.openFile (file);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return prompt().isShowing(); }))
            << "no question";
        opened = processor->getPattern();
        ASSERT_EQ (textOf (opened), textOf (written));
    }

    const zarn::domain::Pattern written = patternFrom ("24 27 31 . 29");
    juce::File folder, file;
    zarn::domain::Pattern opened;
};
} // namespace

TEST_F (ScaleQuestion, CoversWhatLiesUnderItWhole)
{
    openAndWaitForTheQuestion();
    Stage::saveScreenshot (*window, "window-scale-question");

    // Inside its rounded edge the window shows the question alone: nothing of
    // the tools under it shows through.
    const auto inWindow = Stage::render (*window);
    const auto alone = Stage::render (prompt());
    const auto at = window->getLocalPoint (&prompt(), juce::Point<int>());
    int differing = 0;
    for (int y = 5; y < prompt().getHeight() - 5; ++y)
        for (int x = 5; x < prompt().getWidth() - 5; ++x)
        {
            // Rounding of the edges drawn at another origin aside.
            const auto a = inWindow.getPixelAt (at.x + x, at.y + y);
            const auto b = alone.getPixelAt (x, y);
            differing += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 6 ? 1 : 0;
        }
    EXPECT_EQ (differing, 0);
}

TEST_F (ScaleQuestion, TheNumberKeysAndEscapeAnswerIt)
{
    struct Case
    {
        const char* typed;
        const char* label; // the undo step the answer makes, if any
        bool notesMove;
    };
    const Case cases[] = {
        { "2", "Fit notes to scale", true },
        { "3", nullptr, false },
        { "escape", nullptr, false }, // the answer that leaves the notes: 3
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        openAndWaitForTheQuestion();
        const auto undoBefore = processor->undoDescription();
        juce::String (c.typed) == "escape" ? stage->pressEscape() : stage->type (c.typed);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return ! prompt().isVisible(); }))
            << "the question stays";
        EXPECT_FALSE (processor->isScaleUnset (processor->getCurrentSlot()));
        EXPECT_EQ (processor->getPattern() != opened, c.notesMove) << textOf (processor->getPattern());
        EXPECT_EQ (processor->undoDescription(), c.label != nullptr ? juce::String (c.label) : undoBefore);
    }

    // 1 opens the menu of roots, as a click on "1." does; the question waits
    // for its answer.
    openAndWaitForTheQuestion();
    stage->type ("1");
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().size() == 1; }))
        << "no menu of roots";
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().empty(); }));
    Stage::settle();
    EXPECT_TRUE (prompt().isVisible());

    // Other digits, and the numbers with Ctrl, are not its.
    stage->type ("4");
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("2");
    stage->releaseKeys();
    Stage::settle();
    EXPECT_TRUE (prompt().isVisible());
    EXPECT_EQ (processor->getPattern(), opened);
}
