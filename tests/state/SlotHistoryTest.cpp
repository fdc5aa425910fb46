// A slot's undo history holds whole slots: undo and redo give back every
// field a step changed and leave the fields it did not touch as they are;
// redo gives back what the slot held when the undo was made, writes made
// without a step of their own included.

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
    EXPECT_TRUE (h.record (unused, pasted, "Paste"));
    EXPECT_FALSE (h.record (pasted, pasted, "Nothing")) << "a change that changes nothing is no step";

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
    h.record (before, after, "Paint notes");
    std::string label;
    const auto back = h.stepBack (now, label);
    ASSERT_TRUE (back.has_value());

    auto expected = now;
    expected.pattern = before.pattern;
    EXPECT_EQ (*back, expected);
    EXPECT_EQ (h.stepForward (*back, label), now);
}

TEST (SlotHistory, RedoGivesBackWhatTheSlotHeldWhenTheUndoWasMade)
{
    // "Move note" moves a note and its lock from step 1 to step 2; a lock on
    // step 5 and a band over a rest are then set without steps of their own.
    auto before = filled();
    before.locks.note = 0x0001;
    auto moved = before;
    moved.pattern.steps[1] = moved.pattern.steps[0];
    moved.pattern.steps[0].rest = true;
    moved.locks.note = 0x0002;
    moved.octaves[9] = 0;

    auto clicked = moved;
    clicked.locks.note = 0x0012;
    clicked.octaves[9] = 3;
    clicked.source->origin = zarn::SessionState::Origin::file;

    SlotHistory h;
    h.record (before, moved, "Move note");
    std::string label;
    const auto back = h.stepBack (clicked, label);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->locks.note, 0x0001);
    EXPECT_EQ (back->source, clicked.source) << "a field the step did not change stays";

    // Between undo and redo a lock is clicked (a field the step changed) and
    // a step muted (one it did not): redo gives the step's fields back as
    // they stood at the undo and leaves the mute; undoing again gives back
    // the click.
    auto between = *back;
    between.locks.note = 0x0003;
    between.mutes = 0x0100;
    const auto forward = h.stepForward (between, label);
    ASSERT_TRUE (forward.has_value());
    auto expected = clicked;
    expected.mutes = 0x0100;
    EXPECT_EQ (*forward, expected);
    EXPECT_EQ (h.stepBack (*forward, label), between);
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
        h.record (v, next, "Mute " + std::to_string (i));
        v = next;
    }
    ASSERT_EQ (h.undo.size(), 3u);
    EXPECT_EQ (h.undo.front().label, "Mute 2");

    std::string label;
    v = *h.stepBack (v, label);
    EXPECT_EQ (h.redo.size(), 1u);
    auto again = v;
    again.mutes = 0x00FF;
    h.record (v, again, "Again");
    EXPECT_TRUE (h.redo.empty());

    h.clear();
    EXPECT_TRUE (h.undo.empty());
    EXPECT_EQ (h.limit, 3u);
}
