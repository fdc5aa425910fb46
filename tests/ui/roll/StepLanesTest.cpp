// The accent, slide, tie and mute lanes in the pattern page, under real
// clicks and drags: painting flags is one undo step per stroke, the tie lane
// brings back the note a tie covered, locks are no undo steps, mutes are
// undoable and play as rests in the processor's MIDI output.
// Screenshots: <build>/screenshots/lanes*.png

#include "LanesFixture.h"

#include "processor/CallbackHarness.h"

using namespace kelvane::lanestest;

namespace
{
// Drives the lanes through the page's real components and compares the pattern as text: a number
// is a note, "-" a tie, "." a rest, and the suffixes "a" and "s" mean accent and slide. Accents,
// slides and ties are StepLanes of different kinds, while the mute lane is a separate member of
// the page and is used directly.
class StepLanes : public LanesTest
{
protected:
    StepLane& lane (StepLane::Kind k)
    {
        // Any kind other than accents and slides ends up at the tie lane.
        return k == StepLane::accents ? page->accentLane : k == StepLane::slides ? page->slideLane
                                                                                 : page->tieLane;
    }

    /** The pattern page and the four lanes, as one picture. */
    void saveLanes (const juce::String& name)
    {
        // The picture runs from 60 pixels above the bottom of the roll to 4 below the mute lane.
        // With the roll ending at 500 and the mute lane at 600, top is 440 and the height 600 -
        // 440 + 4 = 164.
        const auto top = page->pianoRoll.getBottom() - 60;
        const juce::Rectangle<int> area (0, top, page->getWidth(), page->muteLane.getBottom() - top + 4);
        const juce::File folder (KELVANE_SCREENSHOTS);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        // A FileOutputStream appends to a file that exists, so an old screenshot has to go first
        // or the new image would be written behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (Stage::render (*page).getClippedImage (area), out);
    }
};

} // namespace

TEST_F (StepLanes, AClickSwitchesTheLanesFlagOnOneStepAsOneUndoStep)
{
    // Each row holds the pattern before, the index clicked, the pattern after and the undo label.
    // An empty label means that the click added no undo step. Untying "24 - 28" gives 24 because
    // the slot has no covered note to bring back, so the step repeats the pitch before it.
    const struct
    {
        StepLane::Kind lane;
        const char* before;
        int step;
        const char* after;
        const char* label;
    } cases[] = {
        { StepLane::accents, "24 26", 1, "24 26a", "Accent on" },
        { StepLane::accents, "24 26a", 1, "24 26", "Accent off" },
        { StepLane::slides, "24 26", 0, "24s 26", "Slide on" },
        { StepLane::slides, "24s 26s", 1, "24s 26", "Slide off" },
        { StepLane::ties, "24 26 28", 1, "24 - 28", "Tie on" },
        { StepLane::ties, "24 - 28", 1, "24 24 28", "Tie off" },
        { StepLane::ties, "24 .", 1, "24 -", "Tie on" }, // a rest after a note
        // Nothing to set: an accent on a tie or a rest, a tie on step 1.
        { StepLane::accents, "24 - .", 1, "24 - .", "" },
        { StepLane::slides, "24 - .", 2, "24 - .", "" },
        { StepLane::ties, "24 26", 0, "24 26", "" },
    };

    Stage stage (*page);
    int fresh = 1;
    for (const auto& c : cases)
    {
        // Undo steps and covered notes belong to a slot. Ten cases use slots 1 to 10, so none sees
        // the label or the remembered note of the one before.
        processor->selectSlot (fresh++); // a slot without undo steps
        load (patternFrom (c.before));
        stage.click (lane (c.lane), laneCell (lane (c.lane), c.step));
        // The expected text is parsed and printed again, so that both sides are written alike:
        // slot() drops rests at the end, which "24 - ." has.
        EXPECT_EQ (slot(), textOf (patternFrom (c.after))) << c.before << " step " << c.step + 1;
        EXPECT_EQ (label(), c.label) << c.before << " step " << c.step + 1;
    }
}

TEST_F (StepLanes, DraggingAcrossTheAccentLaneAccentsEveryNoteStepPassed)
{
    load (patternFrom ("24 - 26 . 28s 29 31"));
    Stage stage (*page);

    // The stroke passes indices 0 to 5. The tie at 1 and the rest at 3 can't take an accent and
    // are skipped, 28 keeps its slide, and 31 at index 6 lies beyond the end.
    stage.drag (page->accentLane, laneCell (page->accentLane, 0), laneCell (page->accentLane, 5), 2);
    EXPECT_EQ (slot(), "24a - 26a . 28as 29a 31");
    EXPECT_EQ (label(), "Accent on");
    processor->undo();
    settle();
    EXPECT_EQ (slot(), "24 - 26 . 28s 29 31");
    EXPECT_FALSE (processor->canUndo()) << "one stroke, one undo step";

    // A stroke in the tie lane that starts on a tie takes ties away.
    stage.drag (page->tieLane, laneCell (page->tieLane, 1), laneCell (page->tieLane, 3), 2);
    EXPECT_EQ (slot(), "24 24 26 . 28s 29 31");
    EXPECT_EQ (label(), "Tie off");
}

TEST_F (StepLanes, TheTieLaneBringsBackTheNoteATieCovered)
{
    const auto first = processor->getCurrentSlot();
    load (patternFrom ("24 30as 36"));
    Stage stage (*page);
    auto& ties = page->tieLane;

    // Tying index 1 hides 30 with its accent and slide. The pattern text no longer has them, so
    // the lane must remember them for a later untie.
    stage.click (ties, laneCell (ties, 1));
    EXPECT_EQ (slot(), "24 - 36");

    // The note before the tie changes pitch meanwhile; untying still brings
    // back the covered note with its accent and slide.
    processor->applyEdit (patternFrom ("26 - 36"), "Paint notes");
    settle();
    stage.click (ties, laneCell (ties, 1));
    EXPECT_EQ (slot(), "26 30as 36");
    EXPECT_EQ (label(), "Tie off");

    // Each memory slot remembers its own.
    stage.click (ties, laneCell (ties, 1));
    processor->selectSlot (first + 1);
    load (patternFrom ("24 40 ."));
    // Tying and untying here goes through the lane's memory for the second slot: 40 comes back,
    // and 30as must stay remembered for the first.
    stage.click (ties, laneCell (ties, 1));
    stage.click (ties, laneCell (ties, 1));
    EXPECT_EQ (slot(), "24 40");
    processor->selectSlot (first);
    settle();
    stage.click (ties, laneCell (ties, 1));
    EXPECT_EQ (slot(), "26 30as 36");

    // Resetting the lane takes ties away without the memory.
    stage.click (ties, laneCell (ties, 1));
    stage.holdKeys (juce::ModifierKeys::altModifier);
    // With Alt held, the die resets the lane instead of randomizing it. The step gets the plain
    // pitch before it, 26, rather than the covered 30as that an ordinary untie would bring back.
    stage.click (ties.die);
    stage.releaseKeys();
    EXPECT_EQ (slot(), "26 26 36");
    EXPECT_EQ (label(), "Reset ties");
}

TEST_F (StepLanes, LocksAreNoUndoStepsAndResetsKeepLockedFlags)
{
    load (patternFrom ("24a 26a 28"));
    Stage stage (*page);
    auto& accents = page->accentLane;

    // Alt-click: the lane's own lock of the step, nothing else.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (accents, laneCell (accents, 1));
    stage.releaseKeys();
    zarn::domain::StepLocks expected;
    // The comparison is with a whole StepLocks, so a lock set on any other aspect or step would
    // fail it.
    expected.accent = stepsOf ({ 1 });
    EXPECT_EQ (locks(), expected);

    // The text follows the flag as it stands: index 1 is 26a, so its accent would be left on,
    // while 28 at index 2 has none and would be left off.
    EXPECT_EQ (describe (accents.lockMenu (accents.lockMenuState (1))),
               (Lines { "# Step 2", "1 Lock accent (the randomizer leaves it on) [ticked]", "2 Lock the whole step (note, octave, accent, slide, tie)" }));
    EXPECT_EQ (describe (accents.lockMenu (accents.lockMenuState (2)))[1], "1 Lock accent (the randomizer leaves it off)");

    // The second item locks and unlocks all five aspects of the step.
    auto* menu = rightClick (stage, accents, laneCell (accents, 2));
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "lanes-menu-lock");
    chooseEntry (stage, *menu, 2);
    expected.lockStep (2, true);
    EXPECT_EQ (locks(), expected);
    menu = rightClick (stage, page->tieLane, laneCell (page->tieLane, 2));
    ASSERT_NE (menu, nullptr);
    // Index 2 was locked as a whole from the accent lane and is unlocked from the tie lane, so the
    // second item works on the step and not on the lane it was opened from. The accent lock at
    // index 1 stays.
    chooseEntry (stage, *menu, 2);
    expected.lockStep (2, false);
    EXPECT_EQ (locks(), expected);
    menu = rightClick (stage, page->slideLane, laneCell (page->slideLane, 0));
    ASSERT_NE (menu, nullptr);
    chooseEntry (stage, *menu, 1);
    expected.slide = stepsOf ({ 0 });
    EXPECT_EQ (locks(), expected);
    EXPECT_FALSE (processor->canUndo());

    // Alt on the die clears the lane but the locked accent.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (accents.die);
    stage.releaseKeys();
    // The accent at index 0 goes and the locked one at index 1 stays.
    EXPECT_EQ (slot(), "24 26a 28");
    EXPECT_EQ (label(), "Reset accents");

    // Nothing left to clear: no second step.
    accents.clearLane();
    processor->undo();
    settle();
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (StepLanes, MutesPaintAsOneUndoStepAndTheMenuUnmutesEveryStep)
{
    load (patternFrom ("24 26 28 29 31"));
    Stage stage (*page);
    auto& mutes = page->muteLane;

    auto* menu = rightClick (stage, mutes, laneCell (mutes, 1));
    ASSERT_NE (menu, nullptr);
    // The state is given by hand as the step's index and whether it is muted. "Unmute every step"
    // is off because no step is muted yet.
    EXPECT_EQ (describe (mutes.stepMenu ({ 1, false })), (Lines { "# Step 2", "1 Mute this step", "2 Unmute every step [off]" }));
    chooseEntry (stage, *menu, 1);
    EXPECT_EQ (processor->currentExtras().mutes, stepsOf ({ 1 }));
    EXPECT_EQ (label(), "Mute step");
    processor->undo();
    settle();

    stage.drag (mutes, laneCell (mutes, 0), laneCell (mutes, 3), 2);
    EXPECT_EQ (processor->currentExtras().mutes, stepsOf ({ 0, 1, 2, 3 }));
    EXPECT_EQ (label(), "Mute");
    EXPECT_EQ (slot(), "24 26 28 29 31") << "the notes stay";

    // Index 3 is muted, so a stroke that starts there unmutes, in either direction: indices 3 and
    // 2 are freed, 0 and 1 remain.
    stage.drag (mutes, laneCell (mutes, 3), laneCell (mutes, 2), 1);
    EXPECT_EQ (processor->currentExtras().mutes, stepsOf ({ 0, 1 }));
    EXPECT_EQ (label(), "Unmute");

    saveLanes ("lanes-mutes");
    menu = rightClick (stage, mutes, laneCell (mutes, 0));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (describe (mutes.stepMenu ({ 0, true })), (Lines { "# Step 1", "1 Unmute this step", "2 Unmute every step" }));
    Stage::saveScreenshot (*menu, "lanes-menu-mute");
    chooseEntry (stage, *menu, 2);
    EXPECT_EQ (processor->currentExtras().mutes, 0);
    EXPECT_EQ (label(), "Unmute every step");

    // The first undo brings back indices 0 and 1, the second all four, and the third below takes
    // back the first stroke. The menu's own mute was undone before the strokes, so it is not among
    // these steps.
    processor->undo();
    processor->undo();
    settle();
    EXPECT_EQ (processor->currentExtras().mutes, stepsOf ({ 0, 1, 2, 3 }));
    processor->undo();
    settle();
    EXPECT_EQ (processor->currentExtras().mutes, 0);
}

TEST_F (StepLanes, ADrawnLaneShowsFlagsLocksAndStepsPastTheEnd)
{
    // The pattern has 14 steps and a count of 12, so the last two are drawn as past the end. The
    // locks cover an accented note (index 3), a rest (4), a tie (1) and a whole step (8).
    auto p = patternFrom ("24a - 26s 28as . 29 - 31a 33 . 35s 36a 24 26");
    p.stepCount = 12;
    load (p);
    zarn::domain::StepLocks l;
    l.accent = stepsOf ({ 3, 4 });
    l.tie = stepsOf ({ 1 });
    l.lockStep (8, true);
    setLocks (l);
    auto& mutes = page->muteLane;
    Stage stage (*page);
    stage.click (mutes, laneCell (mutes, 5));
    stage.click (mutes, laneCell (mutes, 4));
    settle();

    saveLanes ("lanes");
    Stage::saveScreenshot (page->accentLane, "lanes-accent", 2.0f);

    // A set accent in its colour; a rest has no cell.
    const auto image = Stage::render (page->accentLane);
    const auto y = page->accentLane.getHeight() / 2;
    // The samples are taken 15 % into a step, at half the lane's height. Index 0 is an accented
    // note and index 9 a rest, where the lane's background must show through.
    EXPECT_EQ (image.getPixelAt ((int) stepX (0, 0.15f), y), zarn::ui::style::flagOn);
    EXPECT_EQ (image.getPixelAt ((int) stepX (9, 0.15f), y), zarn::ui::style::background);
    // Index 4 is a rest behind the note at index 3 and can be tied to it. Index 0 has no step
    // before it to hold.
    EXPECT_TRUE (page->tieLane.settable (4)) << "a rest right after a note";
    EXPECT_FALSE (page->tieLane.settable (0));
}

TEST_F (StepLanes, MutedStepsPlayAsRestsInTheMidiOutput)
{
    // A plug-in in a host whose transport plays from the start.
    page.reset();
    processor.reset();
    processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    page = std::make_unique<PatternEditor> (*processor);
    placePage (*page);

    kelvane::test::ScriptedPlayHead host;
    host.playing = true;
    // The processor keeps a pointer to a local object, so it must be cleared before the test ends,
    // as done at the bottom.
    processor->setPlayHead (&host);
    constexpr double rate = 48000.0;
    constexpr int block = 500;
    processor->prepareToPlay (rate, block);
    load (patternFrom ("24 26 28 29", 4));

    // One pass of the pattern (four sixteenths at 120 BPM): the notes it sends.
    const auto pass = [&]
    {
        std::vector<int> notes;
        juce::AudioBuffer<float> noAudio (0, block);
        juce::MidiBuffer out;
        // A sixteenth at 120 BPM lasts 0.125 s, or 6000 samples at 48000 Hz. Four make 24000,
        // exactly 48 blocks of 500, so each pass ends on the pattern's boundary and the next
        // starts at its first step.
        for (int done = 0; done < 4 * 6000; done += block)
        {
            out.clear();
            processor->processBlock (noAudio, out);
            for (const auto m : out)
                if (m.getMessage().isNoteOn())
                    notes.push_back (m.getMessage().getNoteNumber());
            // The transport moves on after the block, so that processBlock() sees the position at
            // which the block begins.
            host.advance (block, rate);
        }
        return notes;
    };

    // The MIDI note is the pattern's number plus 12: 24 is sent as 36 and 29 as 41.
    EXPECT_EQ (pass(), (std::vector<int> { 36, 38, 40, 41 }));

    Stage stage (*page);
    stage.click (page->muteLane, laneCell (page->muteLane, 1));
    // Only 38, the note of index 1, is missing. The others are sent in the same order.
    EXPECT_EQ (pass(), (std::vector<int> { 36, 40, 41 }));
    EXPECT_EQ (slot(), "24 26 28 29") << "the note stays in the pattern";

    processor->undo();
    EXPECT_EQ (pass(), (std::vector<int> { 36, 38, 40, 41 }));

    host.playing = false;
    juce::AudioBuffer<float> noAudio (0, block);
    juce::MidiBuffer out;
    // One block runs with the transport stopped before the play head is taken away and the
    // resources are released.
    processor->processBlock (noAudio, out);
    processor->setPlayHead (nullptr);
    processor->releaseResources();
}

TEST_F (StepLanes, ALanesAmountShowsAllThreeDigitsWhileTheyAreTyped)
{
    load (patternFrom ("24 26 28 . 29"));
    settle();
    Stage stage (*page);
    ASSERT_NE (page->accentLane.amountBox, nullptr);
    auto& box = *page->accentLane.amountBox;
    // The test means something only in a narrow box: in a wide one three digits would fit anyway.
    ASSERT_LE (box.getWidth(), 30) << "the lane's narrow box";

    stage.doubleClick (box, box.getLocalBounds().toFloat().getCentre());
    juce::TextEditor* field = nullptr;
    // The double click opens a text editor as a child of the box, so the children are searched
    // until a visible one turns up. The pointer found is used for the rest of the test.
    ASSERT_TRUE (Stage::runUntil ([&]
                                  {
                                      for (auto* c : box.getChildren())
                                          if (auto* editor = dynamic_cast<juce::TextEditor*> (c); editor != nullptr && editor->isVisible())
                                              field = editor;
                                      return field != nullptr; }));
    stage.type ("150");
    Stage::runUntil ([&]
                     { return field->getText() == "150"; });
    // The bounds below are measured over characters 0 to 3, so all three must have arrived first.
    ASSERT_EQ (field->getText(), "150");

    // Every digit lies inside the field: none is scrolled out of sight.
    const auto digits = field->getTextBounds ({ 0, 3 }).getBounds();
    EXPECT_GE (digits.getX(), 0) << digits.toString();
    EXPECT_LE (digits.getRight(), field->getWidth()) << digits.toString();
    Stage::saveScreenshot (page->accentLane, "lanes-amount-typed", 4.0f);

    stage.pressReturn();
    Stage::runFor (20);
    // The field takes 150 as typed, and the value is limited to 100 only when Return confirms it.
    EXPECT_EQ (box.getValue(), 100);
}

TEST_F (StepLanes, TextTypedIntoALanesAmountReadsAsInEveryValueBox)
{
    load (patternFrom ("24 26 28 . 29"));
    settle();
    Stage stage (*page);
    auto& box = page->toolsPanel.slidesBox;
    // The box is a member of the tools panel but a child of the slide lane, where it is shown and
    // clicked.
    ASSERT_EQ (box.getParentComponent(), &page->slideLane);
    const auto typing = [&box]
    {
        for (auto* c : box.getChildren())
            if (dynamic_cast<juce::TextEditor*> (c) != nullptr && c->isVisible())
                return true;
        return false;
    };

    // What a musician types, and the amount it leaves (-1: unchanged, 50).
    const struct
    {
        const char* typed;
        int amount;
    } cases[] = {
        { "42", 42 },
        { "33.7", 34 },
        { "7.5", 8 }, // halves away from zero
        { "1e3", 100 },
        { "150", 100 },
        { "-5", 0 },
        { "60 pct", 60 },
        { "abc", -1 },
        { "-", -1 },
        { ".", -1 },
        { "e3", -1 },
        { " ", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto s = processor->getEditorSettings();
        // Each case starts from 50 again, or the unchanged cases would find the amount of the case
        // before.
        s.slides = 0.5;
        processor->setEditorSettings (s);
        settle();
        ASSERT_EQ (box.getValue(), 50);

        stage.doubleClick (box, box.getLocalBounds().toFloat().getCentre());
        ASSERT_TRUE (Stage::runUntil (typing));
        stage.type (c.typed);
        stage.pressReturn();
        // The editor must have closed before the value is read, since closing it is what shows
        // that Return was handled.
        ASSERT_TRUE (Stage::runUntil ([&typing]
                                      { return ! typing(); }));
        settle();

        const auto expected = c.amount < 0 ? 50 : c.amount;
        EXPECT_EQ (box.getValue(), expected);
        // The setting is a fraction of the whole amount shown: "33.7" shows as 34 and is stored as
        // 0.34.
        EXPECT_DOUBLE_EQ (processor->getEditorSettings().slides, expected / 100.0);
    }
}

TEST_F (StepLanes, TheDiceAndAmountsBesideTheLanesAreTheToolsPanels)
{
    load (patternFrom ("24 26 28 . 29"));
    auto s = processor->getEditorSettings();
    // At an amount of 1.0 every note gets the flag, so the result of a random command can be
    // foretold. The rest at index 3 still gets none.
    s.accents = 1.0;
    s.slides = 1.0;
    processor->setEditorSettings (s);
    settle();
    Stage stage (*page);

    // Each lane shows the panel's box for its flag, at the panel's value.
    auto& tools = page->toolsPanel;
    EXPECT_EQ (page->accentLane.amountBox, &tools.accentsBox);
    EXPECT_EQ (tools.accentsBox.getParentComponent(), &page->accentLane);
    EXPECT_EQ (tools.slidesBox.getParentComponent(), &page->slideLane);
    EXPECT_EQ (tools.tiesBox.getParentComponent(), &page->tieLane);
    EXPECT_EQ (tools.accentsBox.getValue(), 100);

    // A die's plain click rerolls its own lane's flag, one undo step.
    stage.click (page->accentLane.die);
    EXPECT_EQ (slot(), "24a 26a 28a . 29a");
    EXPECT_EQ (label(), "Randomize accents");
    settle();
    stage.click (page->slideLane.die);
    // The accents from the first die remain beside the new slides, so each die changes its own
    // flag and no other.
    EXPECT_EQ (slot(), "24as 26as 28as . 29as");
    EXPECT_EQ (label(), "Randomize slides");

    // Dragging the ties' box down in its lane sets the panel's amount.
    auto& ties = tools.tiesBox;
    s = processor->getEditorSettings();
    s.ties = 0.5;
    processor->setEditorSettings (s);
    settle();
    ASSERT_EQ (ties.getValue(), 50);
    const auto middle = ties.getLocalBounds().toFloat().getCentre();
    // The drag starts from 50 and goes down 40 pixels. The checks ask only for a value between 0
    // and 50, so they show the direction and that it doesn't jump to the end, without fixing the
    // pixels per unit.
    stage.drag (ties, middle, middle.translated (0.0f, 40.0f));
    settle();
    EXPECT_LT (ties.getValue(), 50);
    EXPECT_GT (ties.getValue(), 0);
    EXPECT_DOUBLE_EQ (processor->getEditorSettings().ties, ties.getValue() / 100.0);
}
