// Undo then redo, with the real mouse and keys in the main window, after a
// step and a write that makes no step of its own (a lock clicked, a band set
// over a rest, the saved-to-file mark): redo gives back the slot as it stood
// when the undo was made, the write without a step included.

#include "RollFixture.h"

#include "support/SimulatedTd3.h"
#include "ui/unit/ActionList.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;
using Key = zarn::uitest::fake::Key;

namespace
{
// Kept as bare flags so they can be joined with |; each use wraps the result in ModifierKeys.
// JUCE's commandModifier is Ctrl on Windows and Linux and Cmd on macOS.
constexpr auto alt = juce::ModifierKeys::altModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto cmd = juce::ModifierKeys::commandModifier;
} // namespace

class Redo : public RollTest
{
public:
    // The page holds a reference to the processor, so it goes first. Public because the Closing
    // guard in the last test calls it through a Redo&, which protected access would refuse.
    void closeWindow()
    {
        page.reset();
        processor.reset();
    }

protected:
    PatternEditor& editor() { return page->window.patternEditor; }

    // The modifier is held before the press and let go after it, so the click carries Alt;
    // settling last lets the asserts that follow read the refreshed state.
    void altClick (Stage& stage, juce::Point<float> at)
    {
        stage.holdKeys (juce::ModifierKeys (alt));
        stage.click (roll(), at);
        stage.releaseKeys();
        settle();
    }

    void altTap (Stage& stage, Key key)
    {
        stage.holdKeys (juce::ModifierKeys (alt));
        stage.tap (key);
        stage.releaseKeys();
        settle();
    }

    /** Ctrl+Z (Ctrl+Shift+Z with `redo`), to the window. */
    void undoKey (Stage& stage, bool redo = false)
    {
        stage.holdKeys (juce::ModifierKeys (redo ? cmd | shift : cmd));
        stage.type ("z");
        stage.releaseKeys();
        settle();
    }

    void redoKey (Stage& stage) { undoKey (stage, true); }

    // Bit n stands for step n + 1, so 0b10010 means steps 2 and 5.
    zarn::domain::StepSet noteLocks() { return processor->currentExtras().locks.note; }

    /** Opens the unit strip's pattern flyout with its lamp and clicks an
        entry. */
    void clickFlyoutEntry (Stage& stage, const juce::String& text)
    {
        auto& strip = editor().unitStrip;
        stage.click (strip.patternLamp);
        ASSERT_TRUE (Stage::runUntil ([&strip]
                                      { return dynamic_cast<ActionList*> (strip.flyoutContent.get()) != nullptr; }));
        juce::TextButton* entry = nullptr;
        // Null keys are skipped, and the text must match exactly, dots included.
        for (auto* key : dynamic_cast<ActionList*> (strip.flyoutContent.get())->keys)
            if (key != nullptr && key->getButtonText() == text)
                entry = key;
        ASSERT_NE (entry, nullptr) << text;
        // A disabled button ignores clicks, so the entry has to be enabled before it is pressed.
        ASSERT_TRUE (Stage::runUntil ([entry]
                                      { return entry->isEnabled(); }))
            << text;
        stage.click (*entry);
        // Waiting for the flyout to close keeps a second call from taking the old list for the one
        // its own lamp click opens.
        ASSERT_TRUE (Stage::runUntil ([&strip]
                                      { return strip.flyoutBox == nullptr; }));
    }

    // Rows count down from the highest band, lowestBand() + 4, at row 0. The lowest band is
    // therefore row 4, its middle at 4.5 row heights; step 2 has its middle 2.5 columns right of
    // the key column.
    juce::Point<float> gridCell (int step, int band)
    {
        auto& grid = editor().octaveGrid;
        const auto x = (float) zarn::ui::columns::keyColumn + columnWidth() * ((float) step + 0.5f);
        return { x, grid.rowHeight() * ((float) (grid.lowestBand() + 4 - band) + 0.5f) };
    }
};

TEST_F (Redo, KeepsALockClickedAfterTheMoveItRedoes)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);

    // 30 is 2 * 12 + 6, hence row 6; likewise 33 gives row 9 for the second lock below.
    altClick (stage, cell (0, 6, 0.2f));
    ASSERT_EQ (noteLocks(), 0b1u) << "Alt+click locks the note on step 1";

    altTap (stage, Key::right);
    ASSERT_EQ (slot(), ". 30 . . 33");
    ASSERT_EQ (label(), "Move note");
    ASSERT_EQ (noteLocks(), 0b10u) << "the lock moves with its note";

    altClick (stage, cell (4, 9, 0.2f));
    ASSERT_EQ (noteLocks(), 0b10010u);
    EXPECT_EQ (label(), "Move note") << "a lock click makes no step";

    undoKey (stage);
    EXPECT_EQ (slot(), "30 . . . 33");
    // Undo goes back to before the move, so the lock returns to step 1 and the later one on step 5
    // goes too.
    EXPECT_EQ (noteLocks(), 0b1u);

    redoKey (stage);
    EXPECT_EQ (slot(), ". 30 . . 33");
    // Replaying the move's own result alone would give 0b10 and lose the lock on step 5.
    EXPECT_EQ (noteLocks(), 0b10010u) << "locks 2 and 5, as they were when the undo was made";
}

TEST_F (Redo, KeepsABandSetOverARestAfterPatternOctaveUp)
{
    load (patternFrom ("24 . . . 28"));
    Stage stage (*page);
    auto& grid = editor().octaveGrid;

    stage.click (grid.octaveUp);
    ASSERT_EQ (label(), "Pattern octave up");
    const auto up = processor->getPattern();
    const auto bandsUp = processor->getStepOctaves (0);
    const int low = grid.lowestBand();
    // If the rest already had the lowest band, the click below would change nothing and the test
    // would prove nothing.
    ASSERT_NE (bandsUp[2], low);

    // Step 3 rests: the octave grid sets its band and moves no note, so no
    // step of its own.
    stage.click (grid, gridCell (2, low));
    ASSERT_EQ (processor->getStepOctaves (0)[2], low);
    EXPECT_EQ (label(), "Pattern octave up");
    // The whole set of bands is compared, so a change to another step's band fails as well.
    auto expected = bandsUp;
    expected[2] = (std::int8_t) low;
    ASSERT_EQ (processor->getStepOctaves (0), expected);

    undoKey (stage);
    EXPECT_EQ (slot(), "24 . . . 28");

    redoKey (stage);
    EXPECT_EQ (processor->getPattern(), up);
    EXPECT_EQ (processor->getStepOctaves (0), expected) << "the band over the rest, as it was when the undo was made";
    Stage::saveScreenshot (*page, "redo-band-over-a-rest");
}

TEST_F (Redo, KeepsTheSavedToFileMarkAfterReadFromUnit)
{
    // A unit plugged in with a riff in 1-A1, and a window of its own that
    // goes before the unit does.
    page.reset();
    // The fixture's processor makes way for one created after the unit is on the simulated
    // devices.
    processor.reset();
    zarn::sim::SimulatedTd3 unit (*midi);
    const auto riff = patternFrom ("24 25a - 27s . 30 31", 7);
    unit.setSlotPattern (0, riff);
    processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    page = std::make_unique<RollPage> (*processor);
    // createTempFile only picks an unused name; the folder itself has to be created.
    const auto folder = juce::File::createTempFile ("redo");
    folder.createDirectory();
    // Locals are destroyed in reverse order, so this closes the page and processor before the
    // folder variable and the unit go, also when a failed ASSERT leaves the test early.
    struct Closing
    {
        Redo& test;
        juce::File folder;
        ~Closing()
        {
            test.closeWindow();
            folder.deleteRecursively();
        }
    } closing { *this, folder };
    // Stands in for the file dialog and answers at once, so no native window holds up the test.
    editor().chooseFile = [&folder] (const PatternEditor::ChooserRequest&, PatternEditor::ChooserAnswer answer)
    { answer (folder.getChildFile ("riff.syx")); };

    Stage stage (*page);
    auto& strip = editor().unitStrip;
    ASSERT_TRUE (Stage::runUntil ([&strip]
                                  { return strip.td3PatternKey.isEnabled(); }));
    clickFlyoutEntry (stage, "read 1-A1");
    ASSERT_TRUE (Stage::runUntil ([this, &riff]
                                  { return processor->getPattern().steps == riff.steps; }));
    settle();
    ASSERT_EQ (label(), "Read from unit");
    ASSERT_EQ (processor->getSlot (0).source->origin, zarn::SessionState::Origin::unit);

    // "save .syx..." in the pattern flyout; the chooser answers riff.syx.
    clickFlyoutEntry (stage, "save .syx...");
    // The file's existence shows the save was written; settling then comes before the slot's mark
    // is read.
    ASSERT_TRUE (Stage::runUntil ([&folder]
                                  { return folder.getChildFile ("riff.syx").existsAsFile(); }));
    settle();
    ASSERT_EQ (processor->getSlot (0).source->origin, zarn::SessionState::Origin::file);
    EXPECT_EQ (label(), "Read from unit") << "the mark makes no step";

    undoKey (stage);
    EXPECT_NE (processor->getPattern().steps, riff.steps);
    // The slot of the new processor had no source before the read, so undo leaves the optional
    // empty.
    EXPECT_FALSE (processor->getSlot (0).source.has_value());

    redoKey (stage);
    EXPECT_EQ (processor->getPattern().steps, riff.steps);
    ASSERT_TRUE (processor->getSlot (0).source.has_value());
    // A redo of the read alone would bring back Origin::unit here.
    EXPECT_EQ (processor->getSlot (0).source->origin, zarn::SessionState::Origin::file) << "saved to file, as it was when the undo was made";
}
