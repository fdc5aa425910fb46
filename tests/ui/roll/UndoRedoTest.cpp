// Undo and redo with the real mouse and keys in the main window. An undo
// gives back the slot as it stood before the user's action, whole: a dice
// roll with the bands the page settled for its notes, a root change with the
// scale it set (the slot's own, or the one every slot shares), the slot's
// own scale with the notes "To the global scale" moved. A redo gives back the
// slot as it stood when the undo was made, the writes without a step of
// their own included (a lock clicked, a band set over a rest, the
// saved-to-file mark), and an edit made after an undo ends the redo: it is
// never thrown away by one.

#include "RollFixture.h"

#include "harness/Menus.h"
#include "support/SimulatedTd3.h"
#include "support/SlotText.h"
#include "ui/unit/ActionList.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;
using kelvane::test::sameSlot;
using Key = zarn::uitest::fake::Key;

class Redo : public RollTest
{
public:
    void closeWindow()
    {
        page.reset();
        processor.reset();
    }

protected:
    PatternEditor& editor() { return page->window.patternEditor; }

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
        for (auto* key : dynamic_cast<ActionList*> (strip.flyoutContent.get())->keys)
            if (key != nullptr && key->getButtonText() == text)
                entry = key;
        ASSERT_NE (entry, nullptr) << text;
        ASSERT_TRUE (Stage::runUntil ([entry]
                                      { return entry->isEnabled(); }))
            << text;
        stage.click (*entry);
        ASSERT_TRUE (Stage::runUntil ([&strip]
                                      { return strip.flyoutBox == nullptr; }));
    }

    juce::Point<float> gridCell (int step, int band)
    {
        auto& grid = editor().octaveGrid;
        const auto x = (float) zarn::ui::columns::keyColumn + columnWidth() * ((float) step + 0.5f);
        return { x, grid.rowHeight() * ((float) (grid.lowestBand() + 4 - band) + 0.5f) };
    }

    /** Picks an item of a combo box with the mouse. */
    void pickIn (Stage& stage, juce::ComboBox& box, const juce::String& text)
    {
        const int row = zarn::uitest::rowOf (*box.getRootMenu(), text);
        ASSERT_GE (row, 0) << text;
        stage.click (box);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        chooseEntry (stage, *menu, row);
    }

    /** The tools' switches and the scale, as the tools panel would set them. */
    void setTools (int root, int mask, bool global, bool follow, bool snap)
    {
        // The global switch first: switched on, it takes the scale in force.
        auto s = processor->getEditorSettings();
        s.scaleGlobal = global;
        processor->setEditorSettings (s);
        s = processor->getEditorSettings();
        s.scaleRoot = root;
        s.scaleMask = (std::uint16_t) mask;
        s.scaleGlobal = global;
        s.rootTransposes = follow;
        s.fitNotes = snap;
        processor->setEditorSettings (s);
        settle();
    }

    ToolsPanel& tools() { return editor().toolsPanel; }

    /** Ctrl+Z (Ctrl+Shift+Z) after a menu: the bare test display gives the
        keyboard back to no window, so first a click on the page where it
        has nothing, as a user's hand would. */
    void clickUndo (Stage& stage, bool redo = false)
    {
        auto& e = editor();
        std::optional<juce::Point<int>> bare;
        for (int y = 2; y < e.getHeight() && ! bare.has_value(); y += 7)
            for (int x = 2; x < e.getWidth() && ! bare.has_value(); x += 7)
                if (e.getComponentAt (x, y) == &e)
                    bare = juce::Point<int> (x, y);
        ASSERT_TRUE (bare.has_value());
        stage.click (e, bare->toFloat());
        settle();
        undoKey (stage, redo);
    }
};

using Undo = Redo;

constexpr int major = 0x0AB5;

TEST_F (Redo, KeepsALockClickedAfterTheMoveItRedoes)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);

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
    EXPECT_EQ (noteLocks(), 0b1u);

    redoKey (stage);
    EXPECT_EQ (slot(), ". 30 . . 33");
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
    ASSERT_NE (bandsUp[2], low);

    // Step 3 rests: the octave grid sets its band and moves no note, so no
    // step of its own.
    stage.click (grid, gridCell (2, low));
    ASSERT_EQ (processor->getStepOctaves (0)[2], low);
    EXPECT_EQ (label(), "Pattern octave up");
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
    processor.reset();
    zarn::sim::SimulatedTd3 unit (*midi);
    const auto riff = patternFrom ("24 25a - 27s . 30 31", 7);
    unit.setSlotPattern (0, riff);
    processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    page = std::make_unique<RollPage> (*processor);
    const auto folder = juce::File::createTempFile ("redo");
    folder.createDirectory();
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
    ASSERT_TRUE (Stage::runUntil ([&folder]
                                  { return folder.getChildFile ("riff.syx").existsAsFile(); }));
    settle();
    ASSERT_EQ (processor->getSlot (0).source->origin, zarn::SessionState::Origin::file);
    EXPECT_EQ (label(), "Read from unit") << "the mark makes no step";

    undoKey (stage);
    EXPECT_NE (processor->getPattern().steps, riff.steps);
    EXPECT_FALSE (processor->getSlot (0).source.has_value());

    redoKey (stage);
    EXPECT_EQ (processor->getPattern().steps, riff.steps);
    ASSERT_TRUE (processor->getSlot (0).source.has_value());
    EXPECT_EQ (processor->getSlot (0).source->origin, zarn::SessionState::Origin::file) << "saved to file, as it was when the undo was made";
}

TEST_F (Redo, IsGoneOnceALockIsClickedAfterTheUndoAndTheLockStays)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);

    stage.click (roll(), cell (0, 6, 0.2f));
    settle();
    altTap (stage, Key::right);
    ASSERT_EQ (slot(), ". 30 . . 33");
    ASSERT_EQ (label(), "Move note");
    undoKey (stage);
    ASSERT_EQ (slot(), "30 . . . 33");
    ASSERT_TRUE (processor->canRedo());

    // A new edit after the undo: a lock on step 5.
    altClick (stage, cell (4, 9, 0.2f));
    ASSERT_EQ (noteLocks(), 0b10000u);
    EXPECT_FALSE (processor->canRedo()) << "the edit ends the redo, as in any editor";
    EXPECT_FALSE (editor().redoKey.isEnabled());
    const auto before = processor->getSlot (0);

    redoKey (stage);
    EXPECT_TRUE (sameSlot (processor->getSlot (0), before)) << "nothing redone over the lock";
    undoKey (stage);
    EXPECT_TRUE (sameSlot (processor->getSlot (0), before)) << "and the undo before the move has nothing more to take back";
}

TEST_F (Redo, IsGoneOnceABandIsSetOverARestAfterTheUndoAndTheBandStays)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);
    auto& grid = editor().octaveGrid;

    stage.click (roll(), cell (0, 6, 0.2f));
    settle();
    altTap (stage, Key::right);
    ASSERT_EQ (label(), "Move note");
    undoKey (stage);
    ASSERT_TRUE (processor->canRedo());

    // Step 3 rests: the octave grid sets its band and moves no note.
    stage.click (grid, gridCell (2, grid.lowestBand()));
    settle();
    ASSERT_EQ (processor->getStepOctaves (0)[2], grid.lowestBand());
    EXPECT_FALSE (processor->canRedo());
    const auto before = processor->getSlot (0);

    redoKey (stage);
    EXPECT_TRUE (sameSlot (processor->getSlot (0), before)) << "the band over the rest stays";
}

TEST_F (Undo, OfADiceRollGivesBackTheSlotWholeWithTheBandsThePageSettledForItsNotes)
{
    // The dice may put every note one octave below home, and there are many.
    auto s = processor->getEditorSettings();
    s.density = 1.0;
    s.randomOctaves = 1u << 2;
    processor->setEditorSettings (s);
    load (patternFrom ("31 . . . 31"));
    Stage stage (*page);
    const auto before = processor->getSlot (0);

    stage.click (tools().randomizeDie);
    settle();
    ASSERT_EQ (label(), "Randomize");
    const auto rolled = processor->getSlot (0);
    ASSERT_NE (rolled.octaves, before.octaves) << "the page settled the bands the notes are heard in";
    Stage::saveScreenshot (*page, "undo-dice-rolled");

    undoKey (stage);
    EXPECT_TRUE (sameSlot (processor->getSlot (0), before)) << "every field as before the roll";

    // A note clicked into a rest lands in the octave every other step gives.
    stage.click (roll(), cell (1, 7, 0.3f));
    settle();
    EXPECT_EQ (slot(), "31 31 . . 31") << "G2, as on steps 1 and 5";
    EXPECT_FALSE (processor->canRedo()) << "the click ended the roll's redo";
    Stage::saveScreenshot (*page, "undo-dice-undone");
}

TEST_F (Undo, OfARootChangeGivesBackTheSlotsScaleWithTheNotesItMoved)
{
    // In the slot's own scale, then with one scale for every slot.
    Stage stage (*page);
    for (const bool global : { false, true })
    {
        SCOPED_TRACE (global ? "one scale for every slot" : "the slot's own scale");
        setTools (0, major, global, true, true);
        processor->applyEdit (patternFrom ("24 26 28 29 31"), "Paint notes");
        settle();
        const auto before = processor->getSlot (0);
        ASSERT_EQ (tools().rootBox.getText(), "C");

        pickIn (stage, tools().rootBox, "D");
        ASSERT_EQ (label(), "Transpose to the new root");
        ASSERT_EQ (slot(), "26 28 30 31 33");
        ASSERT_EQ (processor->getEditorSettings().scaleRoot, 2);

        clickUndo (stage);
        EXPECT_TRUE (sameSlot (processor->getSlot (0), before)) << "every field as before the change";
        EXPECT_EQ (processor->getEditorSettings().scaleRoot, 0) << "C major in force again";
        EXPECT_EQ (tools().rootBox.getText(), "C");
        Stage::saveScreenshot (*page, global ? "undo-root-change-global" : "undo-root-change");

        clickUndo (stage, true);
        EXPECT_EQ (slot(), "26 28 30 31 33");
        EXPECT_EQ (processor->getEditorSettings().scaleRoot, 2);
        EXPECT_EQ (tools().rootBox.getText(), "D");
        processor->undo();
        settle();
    }
}

TEST_F (Undo, OfToTheGlobalScaleGivesBackTheSlotsOwnScaleWithItsNotes)
{
    // Slot 2 was written in C major (its bands as the page showed them);
    // every slot now shares D major, with follow root and snap on.
    const auto written = patternFrom ("26 28 29 31 33");
    processor->setSlotPattern (1, written, "Paint notes");
    processor->setSlotScale (1, zarn::domain::Scale { 0, major });
    processor->setStepOctaves (1, zarn::domain::heardBands (written, zarn::domain::unsetBands(), 0));
    setTools (2, major, true, true, true);
    Stage stage (*page);
    const auto before = processor->getSlot (1);

    auto& grid = editor().unitStrip.grid;
    stage.click (grid, grid.cellBounds (1).getCentre());
    settle();
    ASSERT_EQ (processor->getCurrentSlot(), 1);
    ASSERT_EQ (label(), "To the global scale");
    ASSERT_EQ (slot(), "28 30 31 33 35");
    ASSERT_EQ (processor->getSlotScale (1), (zarn::domain::Scale { 2, major }));

    undoKey (stage);
    EXPECT_TRUE (sameSlot (processor->getSlot (1), before)) << "its own scale, C major, with its notes";
    Stage::saveScreenshot (*page, "undo-to-the-global-scale");
}
