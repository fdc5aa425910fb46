// The roll's keys on the selected notes, pressed on the keyboard: each one
// that changes something is one undo step with its label; keys the roll
// leaves alone (Ctrl+Z among them) reach the window.

#include "RollFixture.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;
using Key = zarn::uitest::fake::Key;

// Drives the roll by keyboard and checks the pattern text, undo label, selection and keys passed
// on to the window. A test loads a pattern, opens a stage on the page and clicks the roll, because
// a key goes to whatever holds the focus. The click usually selects a note as well, which becomes
// the anchor that some keys take their direction from. Each helper press ends by settling, so that
// the page has refreshed the roll before the next press or check.
class RollKeys : public RollTest
{
protected:
    // Modifiers are held for this one press and released again, so the clicks that follow are
    // plain ones.
    void tap (Stage& stage, Key key, int keys = 0)
    {
        stage.holdKeys (juce::ModifierKeys (keys));
        stage.tap (key);
        stage.releaseKeys();
        settle();
    }

    void type (Stage& stage, const char* letter, int keys = 0)
    {
        stage.holdKeys (juce::ModifierKeys (keys));
        stage.type (letter);
        stage.releaseKeys();
        settle();
    }

    /** A press that gives the roll the keyboard focus and changes nothing:
        the key column above the rows. */
    void focus (Stage& stage)
    {
        stage.click (roll(), { 30.0f, 10.0f });
        settle();
    }

    // Goes through the keyboard like any other key, so the roll must have the focus already.
    void selectAll (Stage& stage) { type (stage, "a", cmd); }

    bool passed (const juce::String& description) const { return page->passedKeys.contains (description); }
};

TEST_F (RollKeys, WithoutASelectionOnlyCtrlAActsAndUndoKeysAlwaysReachTheWindow)
{
    load (patternFrom ("30 . - . 33 . 36"));
    Stage stage (*page);
    focus (stage);
    ASSERT_TRUE (roll().hasKeyboardFocus (false));

    // Nothing is selected yet, so all three keys pass through to the window and the pattern stays
    // as loaded.
    tap (stage, Key::up);
    type (stage, "t");
    tap (stage, Key::deleteKey);
    EXPECT_EQ (page->passedKeys.size(), 3);
    EXPECT_EQ (slot(), "30 . - . 33 . 36");

    selectAll (stage);
    EXPECT_EQ (roll().selection.to_ulong(), (1u << 0) | (1u << 4) | (1u << 6)) << "not the tie that continues nothing";
    EXPECT_EQ (roll().anchor, 0);

    // Drops the three keys counted above, since the next check is on an exact number.
    page->passedKeys.clear();
    type (stage, "z", cmd);
    type (stage, "z", cmd | shift);
    // M mutes only when pressed alone. With Cmd or Alt it goes on to the window, even though notes
    // are selected.
    type (stage, "m", cmd);
    type (stage, "m", alt);
    EXPECT_EQ (page->passedKeys.size(), 4) << page->passedKeys.joinIntoString (", ");
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (RollKeys, UpAndDownTransposeBySemitoneOrDegreeAndShiftByOctave)
{
    load (patternFrom ("24 . 28 . 35"));
    Stage stage (*page);

    stage.click (roll(), cell (2, 4));
    // With one note selected the label begins with "Note:", with several "Notes:".
    tap (stage, Key::up);
    EXPECT_EQ (slot(), "24 . 29 . 35");
    EXPECT_EQ (label(), "Note: Up a semitone");

    selectAll (stage);
    tap (stage, Key::down);
    EXPECT_EQ (slot(), "23 . 28 . 34");
    EXPECT_EQ (label(), "Notes: Down a semitone");

    // By scale degree in C major: B to C, E to F, A# to B.
    setScale (0, 0xAB5, false, false, true);
    // 23, 28 and 34 become 24, 29 and 35. The A# (34) lies off the scale and goes to the next
    // scale note, here just a semitone up.
    tap (stage, Key::up);
    EXPECT_EQ (slot(), "24 . 29 . 35");
    EXPECT_EQ (label(), "Notes: Up a degree");

    // An octave: the selected steps' octave bands rise with it; refused as a
    // whole when a note has no room. The page has settled the bands: the C
    // that came up from B is heard as the top of band 1, the others in 2.
    const auto bandsBefore = processor->currentExtras().octaves;
    EXPECT_EQ (bandsBefore[0], 1);
    EXPECT_EQ (bandsBefore[2], 2);
    tap (stage, Key::up, shift);
    EXPECT_EQ (slot(), "36 . 41 . 47");
    EXPECT_EQ (label(), "Notes: Octave up");
    for (int step : { 0, 2, 4 })
        EXPECT_EQ (processor->currentExtras().octaves[(size_t) step], bandsBefore[(size_t) step] + 1) << step;
    tap (stage, Key::up, shift);
    EXPECT_EQ (slot(), "36 . 41 . 47");
    // A single undo goes back past the octave, which shows that the refused press recorded no step
    // of its own.
    EXPECT_EQ (afterUndo(), "24 . 29 . 35");
}

TEST_F (RollKeys, RightMovesANoteAStepAndBringsBackTheNoteItPassed)
{
    load (patternFrom (". . 30 33 . . . . . . . . . . . 36"));
    Stage stage (*page);
    stage.click (roll(), cell (2, 6));

    tap (stage, Key::right);
    EXPECT_EQ (slot(), ". . . 30 . . . . . . . . . . . 36");
    EXPECT_EQ (label(), "Move note");
    // The first press put 30 over the 33 on step 3. The second starts from the notes as they were
    // before the run, so 33 comes back and 30 lands on step 4.
    tap (stage, Key::right);
    EXPECT_EQ (slot(), ". . . 33 30 . . . . . . . . . . 36");
    EXPECT_EQ (roll().anchor, 4);
    EXPECT_EQ (afterUndo(), ". . . 30 . . . . . . . . . . . 36");

    // From the last step of the wrap length to the first.
    stage.click (roll(), cell (15, 0));
    tap (stage, Key::right, cmd);
    // Step 15 plus one wraps to step 0. The text leaves out trailing rests, so it ends at the 30
    // on step 3.
    EXPECT_EQ (slot(), "36 . . 30");
}

TEST_F (RollKeys, AltRightTakesAccentsAlongAndPlainRightLeavesThem)
{
    Stage stage (*page);
    for (const auto keys : { 0, (int) alt })
    {
        SCOPED_TRACE (keys != 0 ? "Alt" : "plain");
        load (patternFrom ("30a . 33"));
        auto locks = processor->currentExtras().locks;
        // Bit 0 locks the note of step 0, and the other lock sets keep their values.
        locks.note = 1;
        processor->setStepLocks (0, locks);
        settle();

        stage.click (roll(), cell (0, 6, 0.2f));
        tap (stage, Key::right, keys);
        EXPECT_EQ (slot(), keys != 0 ? ". 30a 33" : ". 30 33");
        // With Alt the lock travels with its note from bit 0 to bit 1 (value 2). Without it, the
        // lock stays on step 0.
        EXPECT_EQ (processor->currentExtras().locks.note, keys != 0 ? 2u : 1u);
        processor->undo();
        settle();
    }
}

TEST_F (RollKeys, ShiftLeftAndRightShortenAndLengthenTheAnchorNote)
{
    load (patternFrom ("30 - . 33 . . . . . . . . . . . 36"));
    Stage stage (*page);
    stage.click (roll(), cell (0, 6));

    tap (stage, Key::right, shift);
    EXPECT_EQ (slot(), "30 - - 33 . . . . . . . . . . . 36");
    EXPECT_EQ (label(), "Lengthen note");
    // The first press takes back the tie just added, the second the one the note was loaded with,
    // leaving one step.
    tap (stage, Key::left, shift);
    tap (stage, Key::left, shift);
    EXPECT_EQ (slot(), "30 . . 33 . . . . . . . . . . . 36");
    EXPECT_EQ (label(), "Shorten note");
    tap (stage, Key::left, shift);
    EXPECT_EQ (slot(), "30 . . 33 . . . . . . . . . . . 36") << "a one-step note";

    stage.click (roll(), cell (15, 0));
    tap (stage, Key::right, shift);
    // The label is still that of the earlier shortening, so this press recorded nothing.
    EXPECT_EQ (label(), "Shorten note") << "a note on the last step";

    selectAll (stage);
    page->passedKeys.clear();
    tap (stage, Key::left, shift);
    EXPECT_EQ (page->passedKeys.size(), 1) << "several notes are not resized";
}

TEST_F (RollKeys, LettersAccentSlideMuteAndTieTheSelectionFromTheAnchor)
{
    load (patternFrom ("30 . 33a . 36 - -"));
    Stage stage (*page);
    stage.click (roll(), cell (0, 6));
    selectAll (stage);

    // The anchor on step 0 has no accent, so every selected note gets one. The 33, accented
    // already, keeps its accent rather than being toggled by itself.
    type (stage, "a");
    EXPECT_EQ (slot(), "30a . 33a . 36a - -");
    EXPECT_EQ (label(), "Accent");
    type (stage, "a");
    EXPECT_EQ (slot(), "30 . 33 . 36 - -") << "the anchor was accented: every accent goes";

    type (stage, "s");
    EXPECT_EQ (slot(), "30s . 33s . 36s - -");
    EXPECT_EQ (label(), "Slide");

    type (stage, "m");
    // The mute covers every step a note sounds on, so the 36 with its two ties sets bits 4, 5 and
    // 6.
    EXPECT_EQ (processor->currentExtras().mutes, (1u << 0) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6));
    EXPECT_EQ (label(), "Mute notes");
    type (stage, "m");
    EXPECT_EQ (processor->currentExtras().mutes, 0u);
    EXPECT_EQ (label(), "Unmute notes");

    type (stage, "t");
    // All three notes end up two steps long: the rests on steps 1 and 3 become ties, while the 36
    // loses the last of its two.
    EXPECT_EQ (slot(), "30s - 33s - 36s -");
    EXPECT_EQ (label(), "Tie");

    tap (stage, Key::deleteKey);
    EXPECT_EQ (slot(), "");
    EXPECT_EQ (label(), "Delete notes");
    EXPECT_EQ (roll().selection.to_ulong(), 0u);
    EXPECT_EQ (roll().anchor, -1);

    EXPECT_EQ (afterUndo(), "30s - 33s - 36s -");
    stage.click (roll(), cell (2, 9));
    tap (stage, Key::backspace);
    // The tie on step 3 goes with its note, leaving two rests.
    EXPECT_EQ (slot(), "30s - . . 36s -");
    EXPECT_EQ (label(), "Delete note");
}

TEST_F (RollKeys, TOnANoteInTheLastStepChangesNothing)
{
    load (patternFrom (". . . . . . . . . . . . . . . 30"));
    Stage stage (*page);
    stage.click (roll(), cell (15, 6));
    page->passedKeys.clear();
    // No step follows step 15, so there is nowhere to put a tie.
    type (stage, "t");
    EXPECT_EQ (slot(), ". . . . . . . . . . . . . . . 30");
    EXPECT_FALSE (processor->canUndo());
    EXPECT_TRUE (page->passedKeys.isEmpty()) << "handled, though nothing changed";
}
