// The slot bank: a session saved from it and restored into another bank
// gives back every field a session keeps and nothing else, and no step,
// gesture or mark taken before a restore records into the restored session.

#include "state/SlotBank.h"
#include "state/SlotPlace.h"
#include "support/SlotText.h"

#include <gtest/gtest.h>

using kelvane::test::sameSlot;
using zarn::SlotBank;
using zarn::SlotValue;

namespace
{
SlotValue filled (int pitch)
{
    SlotValue v;
    v.pattern.steps[0].rest = false;
    v.pattern.steps[0].pitch = (std::uint8_t) pitch;
    v.used = true;
    v.scale = zarn::domain::Scale { 2, 0x0AB5 };
    v.scaleUnset = true;
    v.octaves[3] = 1;
    v.locks.accent = 0x0010;
    v.mutes = 0x0003;
    v.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::unit, v.pattern };
    v.dumpExtras = zarn::protocol::DumpExtras { 0, 1, 0x12, 0x34, 0x56, 0x78 };
    v.seqHeader = zarn::fileformat::SeqHeader { u"TD-3", u"1.3.7" };
    v.tb03File = zarn::TB03FileSeen { "/media/TB-03/BACKUP/TB03_PTN1_01.PRM", "TB03 text", v.source };
    return v;
}
} // namespace

TEST (SlotBank, ARestoreGivesBackWhatTheSessionKeepsAndNothingOfTheBankItReplaces)
{
    SlotBank saved;
    ASSERT_TRUE (saved.store (5, filled (30)));
    ASSERT_TRUE (saved.select (5));
    zarn::SessionState session;
    saved.saveInto (session);

    SlotBank bank;
    for (int s : { 5, 9 })
    {
        ASSERT_TRUE (bank.store (s, filled (40)));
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
    bank.store (0, filled (30));
    bank.store (3, filled (31));

    // A host restores (from its own thread, between two writes of the
    // message thread's step).
    bank.restoreFrom (zarn::SessionState {});
    bank.store (0, filled (32));
    bank.store (3, filled (33));

    EXPECT_FALSE (bank.isGestureOpen (gesture));
    EXPECT_FALSE (bank.endGesture (gesture, {}));
    EXPECT_FALSE (bank.record (mark, "Paint notes"));
    bank.closeStep (3);
    EXPECT_FALSE (bank.record (step, "Read from unit"));
    for (int s : { 0, 3 })
        EXPECT_TRUE (bank.history (s).undo.empty() && bank.history (s).redo.empty()) << "slot " << s;

    // A mark taken in the restored session records as ever.
    const auto now = bank.mark (3);
    bank.store (3, filled (34));
    EXPECT_TRUE (bank.record (now, "Paint notes"));
    EXPECT_EQ (bank.undo (3), juce::String ("Paint notes"));
    auto before = filled (33);
    before.pattern = zarn::slots::located (before.pattern, 3);
    EXPECT_TRUE (sameSlot (bank[3], before));
}
