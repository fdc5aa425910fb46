// A slot's undo history holds whole slots: undo gives back the slot's
// content as it stood before the action, whole, with the facts (where the
// pattern came from) the action changed; redo gives back what the slot held
// when the undo was made, the same way; a step that changed the scale every
// slot shares gives that back too.

#include "state/SlotHistory.h"
#include "support/SlotText.h"

#include <gtest/gtest.h>

using kelvane::test::filledSlot;
using zarn::SlotHistory;
using zarn::SlotValue;

namespace
{
SlotHistory::Stand alone (const SlotValue& v)
{
    return { v, std::nullopt };
}
} // namespace

TEST (SlotHistory, UndoAndRedoGiveBackEveryFieldOfAWholeSlotChange)
{
    const SlotValue unused;
    const auto pasted = filledSlot();

    SlotHistory h;
    EXPECT_TRUE (h.record (alone (unused), alone (pasted), "Paste"));
    EXPECT_FALSE (h.record (alone (pasted), alone (pasted), "Nothing")) << "a change that changes nothing is no step";

    std::string label;
    const auto back = h.stepBack (alone (pasted), label);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->slot, unused);
    EXPECT_EQ (label, "Paste");
    EXPECT_TRUE (h.undo.empty());

    const auto forward = h.stepForward (*back, label);
    ASSERT_TRUE (forward.has_value());
    EXPECT_EQ (forward->slot, pasted);
    EXPECT_TRUE (h.redo.empty());
    EXPECT_FALSE (h.stepForward (*forward, label).has_value());
}

TEST (SlotHistory, UndoGivesBackTheContentWholeAndOnlyTheFactsTheStepChanged)
{
    // A dice roll puts notes in; then, without steps of their own, the page
    // settles their bands, a lock is clicked, and the slot is written to
    // the unit (its source changes).
    auto before = filledSlot();
    auto rolled = before;
    rolled.pattern.steps[1].rest = false;
    rolled.pattern.steps[1].pitch = 19;

    auto now = rolled;
    now.octaves[1] = 0;
    now.locks.note = 0x0002;
    now.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::unit, now.pattern };

    SlotHistory h;
    h.record (alone (before), alone (rolled), "Randomize");
    std::string label;
    const auto back = h.stepBack (alone (now), label);
    ASSERT_TRUE (back.has_value());

    auto expected = before;
    expected.source = now.source;
    EXPECT_EQ (back->slot, expected) << "the content as before the roll, bands and locks too; the unit's copy is still a fact";
    EXPECT_EQ (h.stepForward (*back, label)->slot, now);
}

TEST (SlotHistory, RedoGivesBackWhatTheSlotHeldWhenTheUndoWasMade)
{
    // "Move note" moves a note and its lock from step 1 to step 2; a lock on
    // step 5 and a band over a rest are then set without steps of their own.
    auto before = filledSlot();
    before.locks.note = 0x0001;
    auto moved = before;
    moved.pattern.steps[1] = moved.pattern.steps[0];
    moved.pattern.steps[0].rest = true;
    moved.locks.note = 0x0002;
    moved.octaves[9] = 0;

    auto clicked = moved;
    clicked.locks.note = 0x0012;
    clicked.octaves[9] = 3;

    SlotHistory h;
    h.record (alone (before), alone (moved), "Move note");
    std::string label;
    const auto back = h.stepBack (alone (clicked), label);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->slot, before);

    // Between undo and redo the slot is saved to a file (a fact, no edit):
    // redo gives back the slot as it stood at the undo and keeps the mark;
    // undoing again gives back the mark with the slot before the move.
    auto saved = back->slot;
    saved.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::file, saved.pattern };
    const auto forward = h.stepForward (alone (saved), label);
    ASSERT_TRUE (forward.has_value());
    auto expected = clicked;
    expected.source = saved.source;
    EXPECT_EQ (forward->slot, expected);
    EXPECT_EQ (h.stepBack (*forward, label)->slot, saved);
}

TEST (SlotHistory, AStepThatChangedTheSharedScaleGivesItBack)
{
    // C major to D major with every slot sharing the scale: the notes move
    // up a tone.
    auto before = filledSlot();
    auto moved = before;
    moved.pattern.steps[0].pitch = (std::uint8_t) (before.pattern.steps[0].pitch + 2);
    const zarn::domain::Scale cMajor { 0, 0x0AB5 }, dMajor { 2, 0x0AB5 }, eMinor { 4, 0x05AD };

    SlotHistory h;
    ASSERT_TRUE (h.record ({ before, cMajor }, { before, dMajor }, "Change the root to D")) << "the shared scale alone is a change";
    h.clear();
    ASSERT_TRUE (h.record ({ before, cMajor }, { moved, dMajor }, "Transpose to the new root"));
    EXPECT_FALSE (h.record ({ moved, std::nullopt }, { moved, eMinor }, "Nothing")) << "a scale counts only where both ends name one";

    std::string label;
    const auto back = h.stepBack ({ moved, eMinor }, label);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->slot, before);
    EXPECT_EQ (back->shared, cMajor);
    const auto forward = h.stepForward ({ back->slot, cMajor }, label);
    EXPECT_EQ (forward->slot, moved);
    EXPECT_EQ (forward->shared, eMinor) << "the shared scale as it stood at the undo";

    // A step without one leaves the shared scale as it is.
    SlotHistory plain;
    plain.record (alone (before), alone (moved), "Paint notes");
    EXPECT_EQ (plain.stepBack ({ moved, eMinor }, label)->shared, eMinor);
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
        h.record (alone (v), alone (next), "Mute " + std::to_string (i));
        v = next;
    }
    ASSERT_EQ (h.undo.size(), 3u);
    EXPECT_EQ (h.undo.front().label, "Mute 2");

    std::string label;
    v = h.stepBack (alone (v), label)->slot;
    EXPECT_EQ (h.redo.size(), 1u);
    auto again = v;
    again.mutes = 0x00FF;
    h.record (alone (v), alone (again), "Again");
    EXPECT_TRUE (h.redo.empty());

    h.clear();
    EXPECT_TRUE (h.undo.empty());
    EXPECT_EQ (h.limit, 3u);
}
