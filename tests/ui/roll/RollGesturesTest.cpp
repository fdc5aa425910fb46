// The roll's mouse, with real presses, drags and double-clicks: every gesture
// reaches the processor as one undo step with its own label, and undoing it
// brings back what the slot held before.

#include "RollFixture.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;

class RollGestures : public RollTest
{
protected:
    void drag (Stage& stage, juce::Point<float> from, juce::Point<float> to, int keys = 0)
    {
        if (keys != 0)
            stage.holdKeys (juce::ModifierKeys (keys));
        stage.drag (roll(), from, to);
        stage.releaseKeys();
        settle();
    }

    void click (Stage& stage, juce::Point<float> at, int keys = 0)
    {
        if (keys != 0)
            stage.holdKeys (juce::ModifierKeys (keys));
        stage.click (roll(), at);
        stage.releaseKeys();
        settle();
    }
};

TEST_F (RollGestures, PaintingRepitchesEveryStepPassedAsOneStep)
{
    load (patternFrom (""));
    Stage stage (*page);

    drag (stage, cell (0, 7), cell (3, 7));
    EXPECT_EQ (slot(), "31 31 31 31");
    EXPECT_EQ (label(), "Paint notes");
    EXPECT_EQ (afterUndo(), "");

    // Cmd keeps every painted step on the row of the press.
    drag (stage, cell (0, 7), cell (3, 2), cmd);
    EXPECT_EQ (slot(), "31 31 31 31");

    // A press inside a note repitches the whole note.
    load (patternFrom ("30 - - ."));
    click (stage, cell (2, 4));
    EXPECT_EQ (slot(), "28 - -");
    EXPECT_EQ (label(), "Paint notes");
}

TEST_F (RollGestures, SnapToScaleFollowsTheSwitchAndAltInvertsIt)
{
    struct Case
    {
        bool fitNotes;
        int keys;
        const char* expected;
        const char* label;
    };
    // A press on C# in C major: snapped, it lands on D (upwards first).
    const Case cases[] { { true, 0, "26", "Paint notes" },
                         { true, alt, "25", "Draw note" },
                         { false, 0, "25", "Paint notes" },
                         { false, alt, "26", "Draw note" } };

    Stage stage (*page);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("fit ") + (c.fitNotes ? "on" : "off") + (c.keys != 0 ? ", Alt" : ""));
        setScale (0, 0xAB5, false, c.fitNotes);
        load (patternFrom (""));
        click (stage, cell (0, 1), c.keys);
        EXPECT_EQ (slot(), c.expected);
        EXPECT_EQ (label(), c.label);
    }
}

TEST_F (RollGestures, AltDrawsOneNoteFromThePressedStepRightwardsOnly)
{
    load (patternFrom (""));
    Stage stage (*page);

    drag (stage, cell (2, 4), cell (5, 4), alt);
    EXPECT_EQ (slot(), ". . 28 - - -");
    EXPECT_EQ (label(), "Draw note");
    EXPECT_EQ (afterUndo(), "");

    drag (stage, cell (5, 4), cell (2, 4), alt);
    EXPECT_EQ (slot(), ". . . . . 28");
}

TEST_F (RollGestures, MovingANoteKeepsItsPitchOnItsRowAndTakesTheRowsPitchElsewhere)
{
    setScale (0, 0xAB5); // F# (30) lies off C major
    load (patternFrom ("30 - ."));
    Stage stage (*page);

    drag (stage, cell (0, 6), cell (3, 6));
    EXPECT_EQ (slot(), ". . . 30 -");
    EXPECT_EQ (label(), "Move note");
    EXPECT_EQ (roll().selection.to_ulong(), 1u << 3);

    drag (stage, cell (3, 6), cell (5, 9));
    EXPECT_EQ (slot(), ". . . . . 33 -");
    EXPECT_EQ (afterUndo(), ". . . 30 -");

    // The target never leaves the 16 steps.
    drag (stage, cell (3, 6), { (float) roll().getWidth() - 2.0f, cell (3, 6).y });
    EXPECT_EQ (slot(), ". . . . . . . . . . . . . . . 30");
}

TEST_F (RollGestures, DraggingTheRightEdgeResizesANote)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);

    // The edge zone of a note is its last 8 px.
    const auto edge = juce::Point<float> (roll().columnX (1) - 4.0f, cell (0, 6).y);
    drag (stage, edge, cell (3, 6, 0.5f));
    EXPECT_EQ (slot(), "30 - - - 33");
    EXPECT_EQ (label(), "Resize note");

    // Over the next note: it becomes part of this one.
    drag (stage, juce::Point<float> (roll().columnX (4) - 3.0f, cell (0, 6).y), cell (5, 6, 0.5f));
    EXPECT_EQ (slot(), "30 - - - - -");
    EXPECT_EQ (afterUndo(), "30 - - - 33");
}

TEST_F (RollGestures, ShiftDragSelectsWithABoxAndShiftCmdAddsToIt)
{
    load (patternFrom ("24 . . . 28 . . . 31"));
    Stage stage (*page);

    drag (stage, cell (0, 8, 0.5f), cell (4, 0, 0.5f), shift);
    EXPECT_EQ (roll().selection.to_ulong(), (1u << 0) | (1u << 4));
    EXPECT_EQ (roll().anchor, 0);
    EXPECT_TRUE (roll().selectionBox.isEmpty()) << "the box goes at the release";

    drag (stage, cell (7, 9, 0.5f), cell (9, 6, 0.5f), shift | cmd);
    EXPECT_EQ (roll().selection.to_ulong(), (1u << 0) | (1u << 4) | (1u << 8));

    // A new box without Cmd starts afresh; one that meets nothing clears.
    drag (stage, cell (7, 9, 0.5f), cell (9, 6, 0.5f), shift);
    EXPECT_EQ (roll().selection.to_ulong(), 1u << 8);
    drag (stage, cell (1, 12, 0.5f), cell (2, 11, 0.5f), shift);
    EXPECT_EQ (roll().selection.to_ulong(), 0u);
    EXPECT_EQ (roll().anchor, -1);

    // Shift-click takes a note in and out; a plain click on one of several
    // selected notes selects it alone.
    click (stage, cell (4, 4), shift);
    click (stage, cell (8, 7), shift);
    EXPECT_EQ (roll().selection.to_ulong(), (1u << 4) | (1u << 8));
    click (stage, cell (4, 4), shift);
    EXPECT_EQ (roll().selection.to_ulong(), 1u << 8);
    EXPECT_EQ (roll().anchor, 8);
    click (stage, cell (0, 0), shift);
    click (stage, cell (0, 0));
    EXPECT_EQ (roll().selection.to_ulong(), 1u << 0);

    EXPECT_FALSE (processor->canUndo()) << "selecting is no edit";
    EXPECT_EQ (slot(), "24 . . . 28 . . . 31");
}

TEST_F (RollGestures, SeveralSelectedNotesMoveTogetherAndWrapWithinTheStepCount)
{
    load (patternFrom (". . . . . . . . 24 . 28", 12));
    Stage stage (*page);
    click (stage, cell (8, 0), shift);
    click (stage, cell (10, 4), shift);

    drag (stage, cell (8, 0), cell (11, 0));
    EXPECT_EQ (slot(), ". 28 . . . . . . . . . 24");
    EXPECT_EQ (label(), "Move notes");
    EXPECT_EQ (roll().selection.to_ulong(), (1u << 1) | (1u << 11));

    // Left continues the same run: one step back, still one undo step each.
    stage.tap (zarn::uitest::fake::Key::left);
    settle();
    EXPECT_EQ (slot(), "28 . . . . . . . . . 24");
    EXPECT_EQ (label(), "Move notes");
    EXPECT_EQ (afterUndo(), ". 28 . . . . . . . . . 24");
    EXPECT_EQ (afterUndo(), ". . . . . . . . 24 . 28");

    // A selected note that ends past the step count wraps within 16 steps.
    load (patternFrom (". . . . . . . . . . . 24 - 28", 12));
    click (stage, cell (11, 0), shift);
    click (stage, cell (13, 4), shift);
    drag (stage, cell (11, 0), cell (14, 0));
    EXPECT_EQ (slot(), "28 . . . . . . . . . . . . . 24 -");
}

TEST_F (RollGestures, SeveralNotesMoveByScaleDegreeOrWithAltBySemitoneCarryingTheirLanes)
{
    struct Case
    {
        int keys;
        const char* expected;
    };
    // Dragged one step right and from C's row to D's: one degree of C major
    // (C to D, E to F), or with Alt two semitones with the accent along.
    const Case cases[] { { 0, ". 26 . 29" }, { alt, ". 26a . 30" } };

    setScale (0, 0xAB5);
    Stage stage (*page);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys != 0 ? "Alt" : "plain");
        load (patternFrom ("24a . 28"));
        click (stage, cell (0, 0), shift);
        click (stage, cell (2, 4), shift);
        drag (stage, cell (0, 0), cell (1, 2), c.keys);
        EXPECT_EQ (slot(), c.expected);
        EXPECT_EQ (label(), "Move notes");
    }
}

TEST_F (RollGestures, DoubleClickDeletesANoteAndOnEmptySpacePaintsThenDeletes)
{
    load (patternFrom ("30 . . . 33"));
    Stage stage (*page);

    stage.doubleClick (roll(), cell (0, 6));
    settle();
    EXPECT_EQ (slot(), ". . . . 33");
    EXPECT_EQ (label(), "Delete note");

    stage.doubleClick (roll(), cell (2, 4));
    settle();
    EXPECT_EQ (slot(), ". . . . 33");
    EXPECT_EQ (label(), "Delete note");
    EXPECT_EQ (afterUndo(), ". . 28 . 33");
    EXPECT_EQ (label(), "Paint notes");
}

TEST_F (RollGestures, ADoublePressInsideATiedNoteBreaksTheTieAndDeletesNothing)
{
    load (patternFrom ("30 - - -"));
    Stage stage (*page);

    stage.doubleClick (roll(), cell (2, 5));
    settle();
    EXPECT_EQ (slot(), "30 30 29 30");
    EXPECT_EQ (label(), "Break tie");
    EXPECT_EQ (afterUndo(), "30 - - -") << "the first press's repitch was taken back";
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (RollGestures, ATieBreakNeverTakesBackAnOlderPaint)
{
    setScale (0, 0xAB5);
    load (patternFrom ("26 - - -"));
    Stage stage (*page);
    click (stage, cell (8, 7));
    ASSERT_EQ (slot(), "26 - - - . . . . 31");
    ASSERT_EQ (label(), "Paint notes");

    // A press on C#'s row snaps to D, the pitch the note has: the first
    // press records nothing.
    stage.doubleClick (roll(), cell (2, 1));
    settle();
    EXPECT_EQ (slot(), "26 26 26 26 . . . . 31");
    EXPECT_EQ (label(), "Break tie");
    EXPECT_EQ (afterUndo(), "26 - - - . . . . 31");
    EXPECT_EQ (label(), "Paint notes");
}

TEST_F (RollGestures, TheBandOfNumbersSetsTheStepCountAndAltLocksTheWholeStep)
{
    load (patternFrom ("30 - 31"));
    Stage stage (*page);

    click (stage, headerOf (4));
    EXPECT_EQ (processor->getPattern().stepCount, 5);
    EXPECT_EQ (label(), "Set step count to 5");

    click (stage, headerOf (4), alt);
    const auto locks = processor->currentExtras().locks;
    for (auto set : { locks.note, locks.accent, locks.slide, locks.tie, locks.octave })
        EXPECT_EQ (set, 1u << 4);
    click (stage, headerOf (4), alt);
    EXPECT_EQ (processor->currentExtras().locks, zarn::domain::StepLocks {});
    EXPECT_EQ (label(), "Set step count to 5") << "locks are no undo steps";
    EXPECT_EQ (processor->getPattern().stepCount, 5);
}

TEST_F (RollGestures, AltClickOnANoteTogglesItsLockAndAltDragMovesIt)
{
    load (patternFrom (". 30 - - . 33"));
    Stage stage (*page);

    click (stage, cell (2, 6), alt);
    EXPECT_EQ (processor->currentExtras().locks.note, (1u << 1) | (1u << 2) | (1u << 3));
    EXPECT_FALSE (processor->canUndo());
    click (stage, cell (2, 6), alt);
    EXPECT_EQ (processor->currentExtras().locks.note, 0u);

    click (stage, cell (5, 9), alt);
    drag (stage, cell (1, 6), cell (8, 6), alt);
    EXPECT_EQ (slot(), ". . . . . 33 . . 30 - -");
    EXPECT_EQ (label(), "Move note");
    EXPECT_EQ (processor->currentExtras().locks.note, 1u << 5) << "the drag toggled no lock";
}

TEST_F (RollGestures, PointerInputWaitsWhileTheGridHasNoRoom)
{
    load (patternFrom ("30 - 31"));
    Stage stage (*page);
    click (stage, cell (5, 7));
    roll().selection.reset();
    roll().anchor = -1;
    const auto before = slot();

    // As narrow as the key column: no step has a width.
    const auto fullWidth = roll().getWidth();
    roll().setSize (80, roll().getHeight());
    click (stage, { 40.0f, 200.0f });
    click (stage, { 40.0f, 10.0f }, alt);
    stage.doubleClick (roll(), { 60.0f, 150.0f });
    settle();

    // As low as the band of numbers: no row has a height.
    roll().setSize (fullWidth, 26);
    click (stage, { 300.0f, 13.0f });
    click (stage, { 30.0f, 25.0f });
    drag (stage, { 300.0f, 20.0f }, { 500.0f, 25.0f });

    EXPECT_EQ (slot(), before);
    EXPECT_EQ (processor->getPattern().stepCount, 16);
    EXPECT_EQ (roll().selection.to_ulong(), 0u);
    EXPECT_EQ (label(), "Paint notes");
}
