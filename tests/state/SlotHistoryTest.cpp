// A slot's undo history holds whole slots: undo and redo give back every
// field a step changed and leave the fields it did not touch as they are.

#include "state/SlotHistory.h"

#include <gtest/gtest.h>

using zarn::SlotHistory;
using zarn::SlotValue;

namespace
{
SlotValue filled()
{
    SlotValue v;
    v.pattern.steps[0].rest = false;
    v.pattern.steps[0].pitch = 30;
    v.used = true;
    v.scale = zarn::domain::Scale { 2, 0x0AB5 };
    v.scaleUnset = true;
    v.octaves[3] = 1;
    v.locks.accent = 0x0010;
    v.mutes = 0x0003;
    v.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::unit, v.pattern };
    v.dumpExtras = zarn::protocol::DumpExtras { 0, 1, 0, 0, 0, 7 };
    v.seqHeader = zarn::fileformat::SeqHeader {};
    return v;
}
} // namespace

TEST (SlotHistory, UndoAndRedoGiveBackEveryFieldOfAWholeSlotChange)
{
    const SlotValue unused;
    const auto pasted = filled();

    SlotHistory h;
    h.record ({ unused, pasted, "Paste" });

    std::string label;
    const auto back = h.stepBack (pasted, label);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, unused);
    EXPECT_EQ (label, "Paste");
    EXPECT_TRUE (h.undo.empty());

    const auto forward = h.stepForward (*back, label);
    ASSERT_TRUE (forward.has_value());
    EXPECT_EQ (*forward, pasted);
    EXPECT_TRUE (h.redo.empty());
    EXPECT_FALSE (h.stepForward (*forward, label).has_value());
}

TEST (SlotHistory, AStepTakesBackOnlyTheFieldsItChanged)
{
    // A pattern edit is undone while the slot's source changed since without
    // a step of its own (the slot was written to the unit): the source stays.
    auto before = filled();
    auto after = before;
    after.pattern.steps[1].rest = false;

    auto now = after;
    now.source.reset();
    now.dumpExtras.reset();

    SlotHistory h;
    h.record ({ before, after, "Paint notes" });
    std::string label;
    const auto back = h.stepBack (now, label);
    ASSERT_TRUE (back.has_value());

    auto expected = now;
    expected.pattern = before.pattern;
    EXPECT_EQ (*back, expected);
}

TEST (SlotHistory, KeepsTheNewestStepsUpToItsLimitAndANewStepEmptiesRedo)
{
    SlotHistory h;
    h.limit = 3;
    SlotValue v;
    for (int i = 0; i < 5; ++i)
    {
        auto next = v;
        next.mutes = (zarn::domain::StepSet) (i + 1);
        h.record ({ v, next, "Mute " + std::to_string (i) });
        v = next;
    }
    ASSERT_EQ (h.undo.size(), 3u);
    EXPECT_EQ (h.undo.front().label, "Mute 2");

    std::string label;
    v = *h.stepBack (v, label);
    EXPECT_EQ (h.redo.size(), 1u);
    h.record ({ v, v, "Again" });
    EXPECT_TRUE (h.redo.empty());

    h.clear();
    EXPECT_TRUE (h.undo.empty());
    EXPECT_EQ (h.limit, 3u);
}
