// The page's own controls under real clicks and keys: the step count, the
// triplet, fold and clock-out lamps, the octave grid's band names and die,
// the MIDI flyout requests; and the playhead, which repaints only the two
// columns it leaves and enters.

#include "PageFixture.h"
#include "harness/Pixels.h"
#include "ui/kit/Style.h"

#include "core/PatternText.h"
#include "engine/ParamIds.h"
#include "ui/unit/MidiPorts.h"

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::uitest::OpenPageTest;
using zarn::uitest::RepaintSpy;
using zarn::uitest::Stage;

namespace
{
class PageControls : public OpenPageTest
{
protected:
    juce::Button& stepsButton (const juce::String& text)
    {
        for (auto* c : page->stepsSlider.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
                return *b;
        throw std::runtime_error ("no steps key " + text.toStdString());
    }

    /** Types a step count into the steps box and confirms it. */
    void typeSteps (Stage& stage, const juce::String& count)
    {
        for (auto* c : page->stepsSlider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
            {
                stage.click (*label);
                ASSERT_TRUE (Stage::runUntil ([label]
                                              { return label->isBeingEdited(); }));
                stage.type (count);
                stage.pressReturn();
                return;
            }
    }

    /** A point on the name of an octave band in the grid (root C: band 4
        on top, band 0 at the bottom). */
    juce::Point<float> bandName (int band) const
    {
        const auto rowHeight = (float) page->octaveGrid.getHeight() / 5.0f;
        return { 40.0f, rowHeight * ((float) (4 - band) + 0.5f) };
    }

    void allowBands (int bits)
    {
        auto s = processor->getEditorSettings();
        s.randomOctaves = (std::uint8_t) bits;
        processor->setEditorSettings (s);
        Stage::settle();
    }
};

TEST_F (PageControls, StepCountKeysAndTypingAreOneUndoStepEach)
{
    processor->applyEdit (patternFrom ("24 26 28 29 31 33 35 36 38 40 41 43 45 47 48 46"), "Paint notes");
    const auto full = processor->getPattern();
    Stage stage (*page);

    stage.click (stepsButton ("-"));
    EXPECT_EQ (processor->getPattern().stepCount, 15);
    EXPECT_EQ (processor->undoDescription(), "Set step count to 15");
    stage.click (stepsButton ("+"));
    EXPECT_EQ (processor->getPattern(), full);
    EXPECT_EQ (processor->undoDescription(), "Set step count to 16");

    // 16 to 12 and back: steps 13-16 come back as they were.
    typeSteps (stage, "12");
    EXPECT_EQ (processor->getPattern().stepCount, 12);
    typeSteps (stage, "16");
    EXPECT_EQ (processor->getPattern(), full);
    EXPECT_EQ (processor->undoDescription(), "Set step count to 16");

    // The count already in force records nothing, and undo sets the box
    // without running the action: no new undo step, the redo list stays.
    typeSteps (stage, "16");
    for (auto count : { 12, 16, 15, 16 })
    {
        processor->undo();
        EXPECT_TRUE (Stage::runUntil ([this, count]
                                      { return (int) page->stepsSlider.getValue() == count; }))
            << count;
    }
    EXPECT_EQ (processor->undoDescription(), "Paint notes");
    EXPECT_EQ (processor->redoDescription(), "Set step count to 15");
}

TEST_F (PageControls, TheStepCountBeingTypedIsDrawnInTheBoxsInkAndNonsenseChangesNothing)
{
    processor->applyEdit (patternFrom ("24 26 28 29 31 33 35 36 38 40 41 43 45 47 48 46"), "Paint notes");
    Stage stage (*page);
    typeSteps (stage, "12");
    ASSERT_EQ (processor->getPattern().stepCount, 12);

    juce::Label* box = nullptr;
    for (auto* c : page->stepsSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            box = label;
    ASSERT_NE (box, nullptr);
    stage.click (*box);
    ASSERT_TRUE (Stage::runUntil ([box]
                                  { return box->getCurrentTextEditor() != nullptr; }));
    auto* editor = box->getCurrentTextEditor();
    stage.type ("9");
    ASSERT_TRUE (Stage::runUntil ([editor]
                                  { return editor->getText() == "9"; }));

    // The digit, not only a selection, stands out of the dark well in the
    // box's own ink.
    editor->setCaretVisible (false);
    const auto image = Stage::render (*editor);
    const auto digit = editor->getTextBounds ({ 0, 1 }).getBounds().getIntersection (editor->getLocalBounds());
    ASSERT_FALSE (digit.isEmpty());
    const auto well = image.getPixelAt (3, editor->getHeight() / 2);
    EXPECT_TRUE (zarn::uitest::colourNear (zarn::uitest::strongestInk (image, digit, well), zarn::ui::style::lcdText, 60));
    Stage::saveScreenshot (*page, "pattern-page-steps-typed");
    stage.pressEscape();
    Stage::runFor (20);

    // Text that reads as no count changes nothing and records no undo step.
    for (const auto* typed : { "abc", "nan", "-", ".", "kilo" })
    {
        typeSteps (stage, typed);
        EXPECT_EQ (processor->getPattern().stepCount, 12) << typed;
        EXPECT_EQ (page->stepsSlider.getValue(), 12.0) << typed;
        EXPECT_EQ (processor->undoDescription(), "Set step count to 12") << typed;
    }
}

TEST_F (PageControls, TheTripletLampFollowsThePatternNotTheClick)
{
    Stage stage (*page);
    stage.click (page->tripletLamp, { 20.0f, 11.0f });
    EXPECT_TRUE (processor->getPattern().triplet);
    EXPECT_EQ (processor->undoDescription(), "Triplet on");
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->tripletLamp.getToggleState(); }));

    processor->undo();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! page->tripletLamp.getToggleState(); }));
    EXPECT_FALSE (processor->getPattern().triplet);

    stage.click (page->tripletLamp, { 20.0f, 11.0f });
    stage.click (page->tripletLamp, { 20.0f, 11.0f });
    EXPECT_EQ (processor->undoDescription(), "Triplet off");
    EXPECT_FALSE (page->tripletLamp.hasKeyboardFocus (false));
}

TEST_F (PageControls, TheFoldKeySwitchesFoldWithoutAnUndoStep)
{
    Stage stage (*page);
    stage.click (page->pianoRoll.foldKey);
    EXPECT_TRUE (processor->getEditorSettings().foldScale);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->pianoRoll.fold && page->pianoRoll.foldKey.getToggleState(); }));
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (PageControls, BandNamesAllowBandsForTheRandomizerAndOneAlwaysStays)
{
    allowBands (1 << 3); // band 2 only
    Stage stage (*page);

    stage.click (page->octaveGrid, bandName (2));
    EXPECT_EQ (processor->getEditorSettings().randomOctaves, 1 << 3);

    stage.click (page->octaveGrid, bandName (3));
    EXPECT_EQ (processor->getEditorSettings().randomOctaves, (1 << 3) | (1 << 4));
    EXPECT_EQ (page->toolsPanel.settings.randomOctaves, (1 << 3) | (1 << 4));

    // Shift+Alt held (the band menu's item runs the same hook): the setting
    // alone; the pattern stays and no undo step.
    processor->applyEdit (patternFrom ("24 31 36"), "Paint notes");
    Stage::settle();
    stage.holdKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    page->octaveGrid.onBandNameClicked (4);
    stage.releaseKeys();
    EXPECT_EQ (processor->getEditorSettings().randomOctaves, (1 << 3) | (1 << 4) | (1 << 5));
    EXPECT_EQ (processor->undoDescription(), "Paint notes");
    EXPECT_EQ (page->toolsPanel.basePattern, processor->getPattern());
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->octaveGrid.randomSettings.octaveBits == ((1 << 3) | (1 << 4) | (1 << 5)); }));
}

TEST_F (PageControls, TheOctaveDieMovesNotesOnlyIntoAllowedBands)
{
    allowBands ((1 << 1) | (1 << 5)); // bands 0 and 4
    Stage stage (*page);

    // Rests alone: nothing to move, no undo step.
    stage.click (page->octaveGrid.die);
    EXPECT_FALSE (processor->canUndo());

    processor->applyEdit (patternFrom ("24 28 31"), "Paint notes");
    auto extras = processor->currentExtras();
    extras.locks.note = 1u << 2;
    processor->applyEdit (processor->getPattern(), extras, "Lock note");

    for (int round = 0; round < 3; ++round)
    {
        stage.click (page->octaveGrid.die);
        EXPECT_EQ (processor->undoDescription(), "Randomize octaves");
        const auto steps = played (processor->getPattern());
        EXPECT_TRUE (steps[0].pitch == 0 || steps[0].pitch == 48) << (int) steps[0].pitch;
        EXPECT_EQ (steps[1].pitch, 4); // E fits only band 0
        EXPECT_EQ (steps[2].pitch, 31); // locked
        processor->undo();
    }
}

TEST_F (PageControls, LampsOpenTheMidiFlyoutOnAlternateClicksAndSwitchClockOut)
{
    const auto midiOut = [this]
    { return processor->parameters.getParameter (zarn::params::id::midiOut)->getValue(); };
    const auto before = midiOut();
    Stage stage (*page);

    const auto midiFlyoutOpen = [this]
    { return dynamic_cast<MidiPorts*> (page->unitStrip.flyoutContent.get()) != nullptr; };

    stage.click (page->midiOutLamp, { 20.0f, 11.0f }, 3);
    EXPECT_TRUE (Stage::runUntil (midiFlyoutOpen));
    EXPECT_EQ (midiOut(), before);
    page->unitStrip.closeFlyout();
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page->clockOutLamp, { 20.0f, 11.0f });
    stage.releaseKeys();
    EXPECT_TRUE (Stage::runUntil (midiFlyoutOpen));
    EXPECT_FALSE (page->clockOutLamp.getToggleState());
    page->unitStrip.closeFlyout();

    const auto sessionClockOut = [this]
    {
        const juce::ScopedLock sl (processor->sessionLock);
        return processor->session.clockOut;
    };
    stage.click (page->clockOutLamp, { 20.0f, 11.0f });
    EXPECT_TRUE (sessionClockOut());
    EXPECT_FALSE (processor->canUndo());

    // Switched off elsewhere (the midi flyout), the lamp follows.
    processor->setClockOut (false);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! page->clockOutLamp.getToggleState(); }));
}

TEST_F (PageControls, ThePlayheadRepaintsOnlyTheColumnsItLeavesAndEntersAndEachStripWholeWhenItGoes)
{
    Stage stage (*page);
    Stage::settle();
    const auto spies = { &RepaintSpy::watch (page->pianoRoll), &RepaintSpy::watch (page->octaveGrid), &RepaintSpy::watch (page->accentLane), &RepaintSpy::watch (page->muteLane) };
    const auto colW = (float) (page->pianoRoll.getWidth() - 80) / 16.0f;
    const auto centre = [colW] (int step)
    { return (int) (80.0f + colW * ((float) step + 0.5f)); };

    const auto moveTo = [&] (double position, std::vector<int> columns, bool whole = false)
    {
        for (auto* spy : spies)
            spy->areas.clear();
        // As the audio thread publishes a position and tells the message
        // thread; the playhead clock moves every child's playhead in one tick.
        processor->playPosition.store (position);
        processor->tellMessageThread();
        const auto step = position >= 0.0 ? (int) position : (processor->recordArmed.load() ? processor->stepRecordPosition : -1);
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return page->muteLane.playheadStep == step; }));
        Stage::runFor (20); // nothing more after the tick that moved it
        for (auto* spy : spies)
        {
            if (whole)
            {
                // The playhead gone: each is painted whole once, so that no
                // shade of a column painted alone stays.
                ASSERT_EQ (spy->areas.size(), 1u) << spy->component.getName() << " at " << position;
                EXPECT_EQ (spy->areas[0], spy->component.getLocalBounds());
                continue;
            }
            ASSERT_EQ (spy->areas.size(), columns.size()) << spy->component.getName() << " at " << position;
            for (size_t i = 0; i < columns.size(); ++i)
            {
                const auto& area = spy->areas[i];
                EXPECT_TRUE (area.contains (centre (columns[i]), 1)) << position;
                EXPECT_EQ (area.getHeight(), spy->component.getHeight());
                EXPECT_LT (area.getWidth(), (int) colW + 6);
            }
        }
    };

    moveTo (0.3, { 0 }); // from none: only column 0
    moveTo (0.9, {}); // still step 0: nothing
    moveTo (1.0, { 0, 1 });
    moveTo (15.2, { 1, 15 });
    moveTo (-1.0, {}, true); // stopped: each child whole

    // Stopped while step recording: the playhead shows the next step.
    processor->recordMode.store (2);
    processor->recordArmed.store (true);
    processor->stepRecordPosition = 6;
    processor->sendChangeMessage();
    moveTo (-1.0, { 6 });
    moveTo (3.5, { 6, 3 }); // playing shows the play position
    processor->recordArmed.store (false);
    processor->playPosition.store (-1.0);
}

} // namespace
