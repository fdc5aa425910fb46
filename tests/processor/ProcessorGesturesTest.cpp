// An edit gesture writes only into the slot it began in: a slot change, an
// undo or redo, another edit of the slot or a restore ends it first, with
// what it did so far as one step of its own slot, and its later steps and
// its end write nothing.

#include "ProcessorHarness.h"

#include "support/SlotTestAccess.h"

using namespace kelvane::test;

namespace
{
using Gestures = ProcessorTest;

/** How the current slot changes while a gesture runs. */
enum class SlotChange
{
    grid, // a click on the memory grid: at once
    request, // a controller or the grid's menu, pattern stopped
    patternEnd, // queued, made by the audio thread at the end of the pattern
    notesInput // a note on the notes input chooses the pattern
};

void changeSlot (KelvaneAudioProcessor& p, SlotChange how, int slot)
{
    switch (how)
    {
        case SlotChange::grid:
            p.selectSlot (slot);
            break;
        case SlotChange::request:
            p.requestSlot (slot);
            break;
        case SlotChange::patternEnd:
            SlotTestAccess::switchAtPatternEnd (p, slot);
            break;
        case SlotChange::notesInput:
            SlotTestAccess::requestFromNotes (p, slot);
            break;
    }
}

/** 1-A1 holds ". . . 30 . . . 32", 1-A2 "40 41 42 43 44 45 46 47"; 1-A1 is
    current. */
void twoSlots (KelvaneAudioProcessor& p)
{
    p.selectSlot (1);
    p.applyEdit (patternFrom ("40 41 42 43 44 45 46 47"), "Paint notes");
    p.selectSlot (0);
    p.applyEdit (patternFrom (". . . 30 . . . 32"), "Paint notes");
}

class SlotChangeDuringAGesture : public ProcessorTest,
                                 public ::testing::WithParamInterface<SlotChange>
{
};
} // namespace

TEST_P (SlotChangeDuringAGesture, KeepsEveryStepInTheSlotItBeganIn)
{
    const auto p = make();
    twoSlots (*p);
    const auto second = p->getSlot (1);
    const auto secondSteps = SlotTestAccess::history (*p, 1).undo.size();

    const auto move = p->beginGesture ("Move note");
    ASSERT_TRUE (p->setPatternLive (move, patternFrom (". . . . 30 . . 32")));
    ASSERT_TRUE (p->setMutesLive (move, 0x0010));

    changeSlot (*p, GetParam(), 1);
    ASSERT_EQ (p->getCurrentSlot(), 1);

    // The steps after the change and the release write nothing.
    EXPECT_FALSE (p->isGestureOpen (move));
    EXPECT_FALSE (p->setPatternLive (move, patternFrom (". . . . . 30 . 32")));
    EXPECT_FALSE (p->setOctavesLive (move, zarn::domain::Bands {}));
    p->endGesture (move, "Move note");

    EXPECT_EQ (p->getSlot (1), second);
    EXPECT_EQ (SlotTestAccess::history (*p, 1).undo.size(), secondSteps);
    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), "40 41 42 43 44 45 46 47");

    // 1-A1 keeps what the gesture did, as its own step.
    p->selectSlot (0);
    EXPECT_EQ (textOf (p->getPattern()), ". . . . 30 . . 32");
    EXPECT_EQ (p->getStepMutes (0), std::bitset<16> (0x0010));
    EXPECT_EQ (p->undo(), "Undo: Move note");
    EXPECT_EQ (textOf (p->getPattern()), ". . . 30 . . . 32");
    EXPECT_EQ (p->getStepMutes (0), std::bitset<16> (0));
    EXPECT_EQ (p->undoDescription(), "Paint notes");
}

INSTANTIATE_TEST_SUITE_P (EverySource,
                          SlotChangeDuringAGesture,
                          ::testing::Values (SlotChange::grid, SlotChange::request, SlotChange::patternEnd, SlotChange::notesInput));

TEST_F (Gestures, AnUndoDuringAGestureTakesBackWhatItDidSoFarAndNothingElse)
{
    const auto p = make();
    p->applyEdit (patternFrom ("30"), "Paint notes");

    const auto move = p->beginGesture ("Move note");
    ASSERT_TRUE (p->setPatternLive (move, patternFrom (". 30")));
    EXPECT_EQ (p->undo(), "Undo: Move note");
    EXPECT_EQ (textOf (p->getPattern()), "30");

    EXPECT_FALSE (p->setPatternLive (move, patternFrom (". . 30")));
    p->endGesture (move);
    EXPECT_EQ (textOf (p->getPattern()), "30");

    // The state before the paint can still be reached, and the move redone.
    EXPECT_EQ (p->undoDescription(), "Paint notes");
    EXPECT_EQ (p->redo(), "Redo: Move note");
    EXPECT_EQ (textOf (p->getPattern()), ". 30");
    p->undo();
    EXPECT_EQ (p->undo(), "Undo: Paint notes");
    EXPECT_EQ (textOf (p->getPattern()), "");
}

TEST_F (Gestures, AnotherWriteToTheSlotEndsTheGestureFirst)
{
    const auto p = make();
    const auto paint = p->beginGesture ("Paint notes");
    ASSERT_TRUE (p->setPatternLive (paint, patternFrom ("30 31")));

    // A pattern from outside: the paint so far is its own step, under it.
    p->setSlotPattern (0, patternFrom ("50"), "Read from unit");
    EXPECT_FALSE (p->setPatternLive (paint, patternFrom ("30 31 32")));
    p->endGesture (paint);

    EXPECT_EQ (p->undo(), "Undo: Read from unit");
    EXPECT_EQ (textOf (p->getPattern()), "30 31");
    EXPECT_EQ (p->undo(), "Undo: Paint notes");
    EXPECT_FALSE (p->canUndo());

    // Of two gestures open on the slot, the one that writes ends the other,
    // whose steps so far become its own undo step.
    const auto first = p->beginGesture ("Accent on");
    const auto second = p->beginGesture ("Shape pattern");
    ASSERT_TRUE (p->setPatternLive (first, patternFrom ("30a")));
    EXPECT_FALSE (p->isGestureOpen (second));
    const auto third = p->beginGesture ("Shape pattern");
    ASSERT_TRUE (p->setPatternLive (third, patternFrom ("33")));
    EXPECT_FALSE (p->isGestureOpen (first));
    EXPECT_FALSE (p->setPatternLive (first, patternFrom ("34")));
    p->endGesture (first);
    p->endGesture (second);
    p->endGesture (third);
    EXPECT_EQ (p->undo(), "Undo: Shape pattern");
    EXPECT_EQ (p->undo(), "Undo: Accent on");
}

TEST_F (Gestures, AGestureCutShortKeepsItsLabelAndARestoreEndsItWithoutWriting)
{
    const auto p = make();
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    const auto resize = p->beginGesture ("Resize note");
    ASSERT_TRUE (p->setPatternLive (resize, patternFrom ("30 -")));
    p->endAllGestures();
    EXPECT_EQ (p->undoDescription(), "Resize note");

    const auto draw = p->beginGesture ("Draw note");
    ASSERT_TRUE (p->setPatternLive (draw, patternFrom ("40")));
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (p->setPatternLive (draw, patternFrom ("41")));
    p->endGesture (draw);
    EXPECT_EQ (textOf (p->getPattern()), "");
    EXPECT_FALSE (p->canUndo());
}
