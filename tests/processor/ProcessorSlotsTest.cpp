// The 64 memory slots: live edits and their undo steps, patterns from outside,
// mutes, slot switches handed to the audio thread, and slot sources.

#include "ProcessorHarness.h"

#include "core/protocol/Td3Dump.h"

using namespace kelvane::test;
using zarn::domain::EditExtras;

namespace
{
using Slots = ProcessorTest;

// Tries three ways of changing nothing: a live pattern equal to the current one, a gesture closed
// without a step, and an edit with the same pattern and extras. Messages are pumped before the
// counts are read, because a notice may arrive late.
TEST_F (Slots, AnEditThatChangesNothingSendsNothingAndRecordsNothing)
{
    const auto p = make();
    Notices notices (*p);
    p->applyEdit (patternFrom ("30 31"), "Paint notes");
    notices.settle();

    p->setPatternLive (p->getPattern());
    p->endGesture (p->beginGesture ("Nothing"));
    p->applyEdit (p->getPattern(), p->currentExtras(), "Nothing either");
    zarn::sim::pumpSpell (30);

    EXPECT_EQ (notices.changes, 0);
    EXPECT_EQ (notices.hostNotices, 0);
    EXPECT_EQ (p->undoDescription(), "Paint notes");
}

// The live steps of a gesture are heard at once but enter the history as one step at endGesture.
// Undoing "Drag note" therefore goes from 32 straight back to the start, not to 31.
TEST_F (Slots, EachEditIsOneUndoStepOfItsSlotWithItsLabel)
{
    const auto p = make();
    const auto start = p->getPattern();

    // A gesture: live steps, then one commit.
    const auto gesture = p->beginGesture ("Drag note");
    p->setPatternLive (gesture, patternFrom ("30"));
    p->setPatternLive (gesture, patternFrom ("31"));
    p->setPatternLive (gesture, patternFrom ("32"));
    p->endGesture (gesture);
    p->applyEdit (patternFrom ("32a"), "Accent");

    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), "32a");
    // The edit passes a pattern built from text; the processor gives it the location of the slot
    // it lands in.
    EXPECT_EQ (p->getPattern().location, (zarn::domain::Location { 0, 0 }));
    EXPECT_TRUE (p->isSlotUsed (0));
    EXPECT_EQ (p->undoDescription(), "Accent");

    EXPECT_EQ (p->undo(), "Undo: Accent");
    EXPECT_EQ (textOf (p->getPattern()), "32");
    EXPECT_EQ (p->undo(), "Undo: Drag note");
    EXPECT_EQ (p->getPattern(), start);
    EXPECT_FALSE (p->canUndo());
    // With nothing left to undo, the call changes nothing and returns an empty text in place of a
    // label.
    EXPECT_EQ (p->undo(), "");
    EXPECT_EQ (p->redoDescription(), "Drag note");

    EXPECT_EQ (p->redo(), "Redo: Drag note");
    EXPECT_EQ (textOf (p->getPattern()), "32");
    EXPECT_TRUE (p->canRedo());

    // A new edit empties the redo list; the undo list keeps its steps.
    p->applyEdit (patternFrom ("40"), "Paint notes");
    EXPECT_FALSE (p->canRedo());
    EXPECT_EQ (p->undo(), "Undo: Paint notes");
    EXPECT_EQ (p->undoDescription(), "Drag note");

    // Another slot has its own history.
    p->selectSlot (20);
    EXPECT_FALSE (p->canUndo());
    // A slot not used yet holds the rest pattern, with the slot's own location.
    EXPECT_EQ (p->getPattern(), inSlot (zarn::SessionState::restPattern(), 20));
    p->selectSlot (0);
    EXPECT_EQ (p->undoDescription(), "Drag note");
}

// Edits 0 to 200 are one more than the history holds, so the step of Edit 0 falls out. The last
// undo takes back Edit 1 and leaves Edit 0's pattern, "0", which can no longer be undone. The
// notes run through i % 49 so that neighbouring edits differ; an equal one would record no step.
TEST_F (Slots, AHistoryKeepsTheNewest200StepsAndRedoNeverGrowsIt)
{
    const auto p = make();
    for (int i = 0; i < 201; ++i)
        p->applyEdit (patternFrom (std::to_string (i % 49)), "Edit " + juce::String (i));

    int undone = 0;
    juce::String last;
    while (p->canUndo())
    {
        last = p->undo();
        ++undone;
    }
    EXPECT_EQ (undone, 200);
    EXPECT_EQ (last, "Undo: Edit 1");
    EXPECT_EQ (textOf (p->getPattern()), "0");

    // All 200 steps come back, ending at Edit 200, whose note is 200 % 49 = 4.
    for (int i = 0; i < 200; ++i)
        p->redo();
    EXPECT_FALSE (p->canRedo());
    EXPECT_EQ (textOf (p->getPattern()), std::to_string (200 % 49));
}

// Undo saves the slot as it stands at that moment before going back, and redo returns to that
// saved state. This is why locks set after the step, which make no step of their own, survive undo
// followed by redo.
TEST_F (Slots, UndoGivesBackTheSlotAsItStoodBeforeTheStepAndRedoAsItStoodAtTheUndo)
{
    const auto p = make();
    p->applyEdit (patternFrom ("30 31"), "Paint notes");
    zarn::domain::StepLocks locks;
    locks.note = 0x0003;
    p->setStepLocks (0, locks);

    // The locks clicked after the step go with it and come back with it.
    p->undo();
    EXPECT_EQ (p->getStepLocks (0), zarn::domain::StepLocks {});
    p->redo();
    EXPECT_EQ (p->getStepLocks (0), locks);

    // A step with extras brings them back with the pattern.
    EditExtras extras;
    extras.octaves[0] = 2;
    extras.mutes = 0x0002;
    // The extras replace the slot's as a whole. Their locks are empty, so the edit also clears the
    // two locks set above, and the undo has to bring those back.
    p->applyEdit (patternFrom ("33"), extras, "Octave up");
    EXPECT_EQ (p->currentExtras(), extras);
    p->undo();
    EXPECT_EQ (p->currentExtras(), (EditExtras { zarn::domain::unsetBands(), locks, 0 }));
    p->redo();
    EXPECT_EQ (p->currentExtras(), extras);
}

// Bit n mutes step n. With step 0 muted, the tie on step 1 has no note left to hold, so it plays
// as a rest too. The stored pattern keeps its notes, so lifting the mutes brings back the same
// text.
TEST_F (Slots, MutesAreHeardAsRestsAndAMuteGestureIsOneUndoStep)
{
    const auto p = make();
    p->applyEdit (patternFrom ("30 - 32 33"), "Paint notes");

    const auto gesture = p->beginGesture ("Mute steps");
    p->setMutesLive (gesture, 0x0001);
    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), ". . 32 33");
    p->setMutesLive (gesture, 0x0009);
    p->endGesture (gesture);
    EXPECT_EQ (p->undoDescription(), "Mute steps");

    p->undo();
    EXPECT_EQ (p->getStepMutes (0), std::bitset<16> (0));
    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), "30 - 32 33");
    EXPECT_EQ (textOf (p->getPattern()), "30 - 32 33");
}

// Old mutes would silence steps of a pattern they were not made for, so they go with the old
// notes. A single undo must return both: notes without mutes, or the reverse, would be a state the
// slot never had.
TEST_F (Slots, APatternFromOutsideClearsTheMutesOfTheSlotInTheSameUndoStep)
{
    const auto p = make();
    p->applyEdit (patternFrom ("30 31"), "Paint notes");
    p->setStepMutes (0, 0x0002);

    p->setSlotPattern (0, patternFrom ("40 41 42"), "Read from unit");
    EXPECT_EQ (textOf (p->getPattern()), "40 41 42");
    EXPECT_EQ (p->getStepMutes (0), std::bitset<16> (0));
    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), "40 41 42");

    p->undo();
    EXPECT_EQ (textOf (p->getPattern()), "30 31");
    EXPECT_EQ (p->getStepMutes (0), std::bitset<16> (2));
}

// Slot 0 stays current while slot 7 is written, so the steps must land in slot 7's history. The
// repeated pattern adds no step and leaves the mute alone: undoing "Open file" gives 36 with step
// 0 muted, and the next undo already reaches the empty slot.
TEST_F (Slots, APatternForAnotherSlotIsAnUndoStepOfThatSlot)
{
    const auto p = make();
    Notices notices (*p);
    p->setSlotPattern (7, patternFrom ("36"), "Read from unit");
    p->setStepMutes (7, 0x0001);
    notices.settle();

    // The same pattern again only marks the slot used.
    p->setSlotPattern (7, patternFrom ("36"), "Read from unit");
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (notices.changes, 0);

    p->setSlotPattern (7, patternFrom ("37"), "Open file");
    EXPECT_EQ (p->getStepMutes (7), std::bitset<16> (0));
    EXPECT_EQ (p->getSlotPattern (7), inSlot (patternFrom ("37"), 7));
    EXPECT_FALSE (p->canUndo()); // slot 0's history

    p->selectSlot (7);
    EXPECT_EQ (p->undo(), "Undo: Open file");
    EXPECT_EQ (textOf (p->getPattern()), "36");
    EXPECT_EQ (p->getStepMutes (7), std::bitset<16> (1));
    EXPECT_EQ (p->undo(), "Undo: Read from unit");
    EXPECT_EQ (p->getPattern(), inSlot (zarn::SessionState::restPattern(), 7));

    // Slots outside the memory are ignored.
    p->setSlotPattern (64, patternFrom ("30"), "Nowhere");
    p->setSlotPattern (-1, patternFrom ("30"), "Nowhere");
    // Slots run from 0 to 63, so 64 is the first number past the end; asking about it answers
    // false.
    EXPECT_FALSE (p->isSlotUsed (64));
}

TEST_F (Slots, SelectingASlotKeepsTheWorkingPatternAndPlaysTheNewOne)
{
    const auto p = make();
    p->applyEdit (patternFrom ("30"), "Paint notes");
    p->setSlotPattern (3, patternFrom ("40"), "Open file");
    p->setStepMutes (3, 0x0001);

    p->selectSlot (3);
    EXPECT_EQ (p->getCurrentSlot(), 3);
    EXPECT_EQ (p->getSlotPattern (0), inSlot (patternFrom ("30"), 0));
    // The slot's one note is muted, so rests alone are played, and trailing rests leave no text.
    EXPECT_EQ (textOf (ProcessorTestAccess::playing (*p)), "");
}

// A play position of 0 or more means playing, -1 means stopped. While playing with change-at-end
// on, requestSlot leaves the current slot as it is and hands the audio thread a slot number with
// the pattern to play.
TEST_F (Slots, ASlotRequestedWhilePlayingWaitsForTheEndOfThePattern)
{
    const auto p = make();
    p->setSlotPattern (5, patternFrom ("40 41"), "Open file");
    p->setStepMutes (5, 0x0002);
    p->setChangeAtEnd (true);
    p->playPosition.store (3.5);

    p->requestSlot (5);
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_EQ (p->queuedSlot.load(), 5);
    const auto queued = ProcessorTestAccess::slotSwitch (*p);
    EXPECT_EQ (queued.slot, 5);
    EXPECT_EQ (textOf (queued.pattern), "40"); // what plays: mutes as rests

    // Asking for the current slot withdraws it.
    p->requestSlot (0);
    EXPECT_EQ (p->queuedSlot.load(), -1);
    const auto withdrawn = ProcessorTestAccess::slotSwitch (*p);
    EXPECT_EQ (withdrawn.slot, -1);
    // A withdrawal is published as a new switch with slot -1. The higher generation lets it be
    // told from the request it replaces.
    EXPECT_GT (withdrawn.generation, queued.generation);

    // Switching change-at-end off makes a waiting switch at once.
    p->requestSlot (5);
    p->setChangeAtEnd (false);
    EXPECT_EQ (p->getCurrentSlot(), 5);
    EXPECT_EQ (p->queuedSlot.load(), -1);
    EXPECT_EQ (ProcessorTestAccess::slotSwitch (*p).slot, -1);

    // Stopped: at once.
    p->setChangeAtEnd (true);
    p->playPosition.store (-1.0);
    p->requestSlot (9);
    EXPECT_EQ (p->getCurrentSlot(), 9);
    EXPECT_EQ (p->queuedSlot.load(), -1);
}

// The comparison uses the pattern with its mutes turned into rests: muting step 1 makes 30 31 32
// play as 30 . 32, which differs from the source, and unmuting makes it equal again. The source is
// set after the pattern, since it records what the slot holds at that moment.
TEST_F (Slots, ASlotCountsAsEditedWhenWhatItPlaysDiffersFromItsSource)
{
    const auto p = make();
    p->setSlotPattern (0, patternFrom ("30 31 32"), "Read from unit");
    p->setSlotSource (0, zarn::SessionState::Origin::unit);
    EXPECT_FALSE (p->slotEditedSinceSource (0));

    p->setStepMutes (0, 0x0002);
    EXPECT_TRUE (p->slotEditedSinceSource (0));
    p->setStepMutes (0, 0);

    // The location does not count.
    auto source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::file, patternFrom ("30 31 32") };
    p->restoreSlotSource (0, source);
    EXPECT_FALSE (p->slotEditedSinceSource (0));

    p->applyEdit (patternFrom ("30 31 33"), "Paint notes");
    EXPECT_TRUE (p->slotEditedSinceSource (0));

    p->setSlotSource (0, zarn::SessionState::Origin::none);
    // Without a source there is nothing to differ from, so the slot does not count as edited,
    // although it still holds the changed note.
    EXPECT_FALSE (p->slotEditedSinceSource (0));
}

// noteUnitBytes stores the dump as it came and decodes it beside that, giving the pattern the
// slot's location.
TEST_F (Slots, UnitBytesKeepTheDumpAndWhatItDecodesTo)
{
    const auto p = make();
    zarn::protocol::DumpExtras extras { 0, 3, 0, 0, 0, 0 };
    const auto dump = zarn::protocol::encodePatternDump (patternFrom ("30 31"), extras);
    ASSERT_TRUE (dump.bytes.has_value()) << dump.error;

    p->noteUnitBytes (3, *dump.bytes);
    EXPECT_EQ (p->getUnitBytes (3), dump.bytes);
    ASSERT_TRUE (p->getUnitPattern (3).has_value());
    EXPECT_EQ (*p->getUnitPattern (3), inSlot (patternFrom ("30 31"), 3));

    // A SysEx start and end byte with nothing between them cannot be decoded. The pattern from the
    // earlier dump must not remain, or it would be taken for what these bytes hold.
    p->noteUnitBytes (3, { 0xF0, 0xF7 });
    EXPECT_FALSE (p->getUnitPattern (3).has_value());

    p->noteSeqHeaderFor (3, zarn::fileformat::SeqHeader {});
    // A slot has one kind of source at a time: noting the dump drops the header noted just before.
    p->noteDumpSourceFor (3, extras);
    EXPECT_EQ (p->getDumpSourceFor (3), extras);
    EXPECT_FALSE (p->getSeqHeaderFor (3).has_value());
    p->forgetDumpSourceFor (3);
    EXPECT_FALSE (p->getDumpSourceFor (3).has_value());
}
} // namespace
