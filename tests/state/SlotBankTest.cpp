// The slot bank: a session saved from it and restored into another bank
// gives back every field a session keeps and nothing else, no step, gesture
// or mark taken before a restore records into the restored session, and an
// edit made after an undo ends the redo stack.

#include "state/SlotBank.h"
#include "state/SlotPlace.h"
#include "support/SlotText.h"

#include <gtest/gtest.h>

#include <functional>

using kelvane::test::filledSlot;
using kelvane::test::sameSlot;
using zarn::SlotBank;
using zarn::SlotValue;

TEST (SlotBank, ARestoreGivesBackWhatTheSessionKeepsAndNothingOfTheBankItReplaces)
{
    SlotBank saved;
    ASSERT_TRUE (saved.store (5, filledSlot (30)));
    ASSERT_TRUE (saved.select (5));
    zarn::SessionState session;
    saved.saveInto (session);

    SlotBank bank;
    for (int s : { 5, 9 })
    {
        ASSERT_TRUE (bank.store (s, filledSlot (40)));
        bank.setNotesRoot (s, 7);
    }
    bank.restoreFrom (session);

    EXPECT_EQ (bank.current(), 5);
    for (int s = 0; s < SlotBank::numSlots; ++s)
    {
        auto expected = saved[s];
        expected.dumpExtras.reset();
        expected.seqHeader.reset();
        expected.tb03File.reset();
        EXPECT_TRUE (sameSlot (bank[s], expected)) << "slot " << s;
        EXPECT_EQ (bank.notesRoot (s), -1) << "slot " << s;
    }
}

TEST (SlotBank, NoStepOrGestureLeadsBackIntoASessionARestoreReplaced)
{
    SlotBank bank;
    const auto gesture = bank.beginGesture ("Paint notes", false);
    const auto step = bank.openStep (3);
    const auto mark = bank.mark (0);
    bank.store (0, filledSlot (30));
    bank.store (3, filledSlot (31));

    // A host restores (from its own thread, between two writes of the
    // message thread's step).
    bank.restoreFrom (zarn::SessionState {});
    bank.store (0, filledSlot (32));
    bank.store (3, filledSlot (33));

    EXPECT_FALSE (bank.isGestureOpen (gesture));
    EXPECT_FALSE (bank.endGesture (gesture, {}));
    EXPECT_FALSE (bank.record (mark, "Paint notes"));
    bank.closeStep (3);
    EXPECT_FALSE (bank.record (step, "Read from unit"));
    for (int s : { 0, 3 })
        EXPECT_TRUE (bank.history (s).undo.empty() && bank.history (s).redo.empty()) << "slot " << s;

    // A mark taken in the restored session records as ever.
    const auto now = bank.mark (3);
    bank.store (3, filledSlot (34));
    EXPECT_TRUE (bank.record (now, "Paint notes"));
    EXPECT_EQ (bank.undo (3), juce::String ("Paint notes"));
    auto before = filledSlot (33);
    before.pattern = zarn::slots::located (before.pattern, 3);
    EXPECT_TRUE (sameSlot (bank[3], before));
}

TEST (SlotBank, AnEditAfterAnUndoEndsTheRedoStackAndNeitherTheSettledBandsNorAFactDo)
{
    const auto filled = [] (int pitch)
    {
        auto v = filledSlot (pitch);
        v.pattern = zarn::slots::located (v.pattern, 2);
        return v;
    };
    // Each kind of write after an undo, and whether a redo is still there.
    struct Case
    {
        const char* what;
        zarn::SlotBank::Write write;
        std::function<void (SlotValue&)> change;
        bool redoStays;
    };
    const Case cases[] {
        { "a lock clicked", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.locks.note ^= 0x0010; },
          false },
        { "a band over a rest", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.octaves[9] = 0; },
          false },
        { "a mute", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.mutes ^= 0x0100; },
          false },
        { "the slot's scale", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.scale = zarn::domain::Scale { 5, 0x0AD5 }; },
          false },
        { "the bands its notes are heard in", zarn::SlotBank::Write::derived, [] (SlotValue& v)
          { v.octaves[0] = 2; },
          true },
        { "saved to a file", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::file, v.pattern }; },
          true },
        { "what a file brought", zarn::SlotBank::Write::edit, [] (SlotValue& v)
          { v.dumpExtras.reset(); v.seqHeader.reset(); },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotBank bank;
        bank.store (2, filled (30));
        const auto before = bank.mark (2);
        bank.store (2, filled (33));
        ASSERT_TRUE (bank.record (before, "Move note"));
        ASSERT_TRUE (bank.undo (2).has_value());

        auto v = bank[2];
        c.change (v);
        ASSERT_TRUE (bank.store (2, v, c.write));
        EXPECT_EQ (! bank.history (2).redo.empty(), c.redoStays);
        if (! c.redoStays)
        {
            EXPECT_FALSE (bank.redo (2).has_value());
            EXPECT_TRUE (sameSlot (bank[2], v)) << "the write stays: no redo throws it away";
        }
    }
}
