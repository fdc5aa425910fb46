// Undo and redo of every memory-grid operation that puts something into a
// slot give back the whole slot, every field the session keeps for it:
// pattern, used flag, own scale and its unset mark, octave bands, locks,
// mutes, source, dump bytes and file header. Driven with the real mouse and
// keys, into a used and an unused slot.

#include "StripBench.h"
#include "core/PatternText.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"

using kelvane::test::describe;
using kelvane::test::patternFrom;
using kelvane::test::StripTest;
using zarn::uitest::Stage;
using Origin = zarn::SessionState::Origin;

namespace
{
enum class Op
{
    paste,
    move,
    copy,
    swap,
    cut
};

// There is no default case, so a compiler can point out an operation added without a name; the
// return after the switch covers values outside the enum.
const char* nameOf (Op op)
{
    switch (op)
    {
        case Op::paste:
            return "paste";
        case Op::move:
            return "move";
        case Op::copy:
            return "copy";
        case Op::swap:
            return "swap";
        case Op::cut:
            return "cut";
    }
    return "";
}

// Each case takes snapshots of whole slots around one operation done with mouse and keys, then
// steps through that slot's undo history and compares every field.
class GridUndo : public StripTest
{
protected:
    void SetUp() override { open(); }

    MemoryGrid& grid() { return strip().grid; }
    juce::Point<float> centreOf (int slot) { return grid().cellBounds (slot).getCentre(); }

    /** Slot `slot` with something in every field. */
    void fill (int slot, const zarn::domain::Pattern& pattern, int root, Origin origin, int band)
    {
        processor->setSlotPattern (slot, pattern, "test");
        processor->setSlotScale (slot, zarn::domain::Scale { root, 0x0AB5 });
        processor->setScaleUnset (slot, true);
        auto bands = zarn::domain::unsetBands();
        bands[0] = (std::int8_t) band;
        processor->setStepOctaves (slot, bands);
        zarn::domain::StepLocks locks;
        // The remainder keeps the step within 0 to 15 and gives each slot its own lock: step 2 in
        // slot 2, step 9 in slot 9.
        locks.lockStep (slot % 16, true);
        processor->setStepLocks (slot, locks);
        processor->setStepMutes (slot, (zarn::domain::StepSet) 0x0004);
        processor->setSlotSource (slot, origin);
        // The band goes into the dump bytes as well; as an unsigned byte, -1 becomes 255.
        processor->noteDumpSourceFor (slot, { 0, 0, 1, (std::uint8_t) band, 0, 9 });
    }

    // Goes to whatever has the focus, so a click on the grid has to come first.
    void keys (const char* letter)
    {
        stage->holdKeys (juce::ModifierKeys::commandModifier);
        stage->type (letter);
        stage->releaseKeys();
    }

    // The modifier is pressed in mid-drag and released only after the button, because the grid
    // decides by what is held at release. With modifiers at 0 the drop is a plain move.
    void drop (int from, int to, int modifiers)
    {
        stage->drag (grid(), centreOf (from), centreOf (to), 6, false);
        if (modifiers != 0)
            stage->holdKeys (juce::ModifierKeys (modifiers));
        stage->moveBy (1, 0);
        stage->release();
        stage->releaseKeys();
    }

    // Afterwards `to` holds the result in every case. A cut needs only one slot and ignores
    // `from`.
    void run (Op op, int from, int to)
    {
        switch (op)
        {
            case Op::paste:
                stage->click (grid(), centreOf (from));
                keys ("c");
                stage->click (grid(), centreOf (to));
                keys ("v");
                break;
            case Op::move:
                drop (from, to, 0);
                break;
            case Op::copy:
                drop (from, to, juce::ModifierKeys::altModifier);
                break;
            case Op::swap:
                drop (from, to, juce::ModifierKeys::shiftModifier);
                break;
            case Op::cut:
                stage->click (grid(), centreOf (to));
                keys ("x");
                break;
        }
        Stage::runFor (30);
    }

    /** Undo in the slot gives back `before`, redo `after`, every field. */
    void expectUndoAndRedo (int slot, const zarn::SlotValue& before, const zarn::SlotValue& after)
    {
        processor->selectSlot (slot);
        ASSERT_TRUE (processor->canUndo()) << "slot " << slot;
        processor->undo();
        const auto back = processor->getSlot (slot);
        EXPECT_EQ (back, before) << "undone:   " << describe (back) << "\nexpected: " << describe (before);
        processor->redo();
        const auto forward = processor->getSlot (slot);
        EXPECT_EQ (forward, after) << "redone:   " << describe (forward) << "\nexpected: " << describe (after);
        processor->undo();
        EXPECT_EQ (processor->getSlot (slot), before);
    }
};
} // namespace

TEST_F (GridUndo, EveryOperationIntoAUsedOrAnUnusedSlotIsUndoneAndRedoneWhole)
{
    for (const auto op : { Op::paste, Op::move, Op::copy, Op::swap, Op::cut })
    {
        for (const bool targetUsed : { true, false })
        {
            // Five operations with two kinds of target, less this one, make nine cases.
            if (op == Op::cut && ! targetUsed)
                continue; // below: a cut of an unused slot does nothing
            SCOPED_TRACE (std::string (nameOf (op)) + (targetUsed ? " into a used slot" : " into an unused slot"));
            // Each case starts afresh; otherwise slot 9 would still be used from the case before,
            // and the unused target would not be one.
            open();
            const int from = 2, to = 9;
            fill (from, patternFrom ("24 25a - 27s . 30 31", 7), 2, Origin::file, 1);
            if (targetUsed)
                fill (to, patternFrom ("12 . 15a 17 - 19s 20"), 5, Origin::unit, -1);
            processor->selectSlot (20); // neither is current
            Stage::runFor (30);

            const auto fromBefore = processor->getSlot (from);
            const auto toBefore = processor->getSlot (to);
            run (op, from, to);
            const auto fromAfter = processor->getSlot (from);
            const auto toAfter = processor->getSlot (to);
            // Guards the checks that follow: if the operation did nothing, comparing the states
            // before and after would prove little.
            ASSERT_NE (toAfter, toBefore);

            expectUndoAndRedo (to, toBefore, toAfter);
            // Move and swap change both slots, and each has its own history: undoing `to` has not
            // touched `from`, so its own half is still there to undo. The other operations must
            // leave `from` as it was.
            if (op == Op::move || op == Op::swap)
            {
                expectUndoAndRedo (from, fromBefore, fromAfter);
            }
            else
            {
                EXPECT_EQ (processor->getSlot (from), fromBefore);
            }
        }
    }
}

TEST_F (GridUndo, ACutOfAnUnusedSlotIsOffInTheMenuAndChangesNothing)
{
    const auto before = processor->getSlot (30);
    EXPECT_FALSE (kelvane::test::itemOf (grid().buildMenu (30), "Cut")->isEnabled);
    EXPECT_FALSE (kelvane::test::itemOf (grid().buildMenu (30), "Clear")->isEnabled);
    // The keys bypass the menu's disabled item, so the cut itself has to refuse the slot.
    run (Op::cut, 30, 30);
    EXPECT_EQ (processor->getSlot (30), before);
    processor->selectSlot (30);
    // A refused cut must not leave an empty undo step behind, nor put anything on the clipboard.
    EXPECT_FALSE (processor->canUndo());
    EXPECT_FALSE (grid().clipboard.has_value());
}
