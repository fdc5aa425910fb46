#pragma once

// The undo and redo stacks of one memory slot. A step names the fields its
// change touched (pattern, scale, bands, mutes, source, used flag, ...) and
// holds the whole slot to go back to. Undo gives those fields back and
// leaves the others as they are now; the slot as it stood when the undo was
// made goes onto the redo stack, whole, and redo gives the step's fields
// back from exactly that (and the mirror image onto the undo stack). So a
// write made without a step of its own (a lock clicked, a band set over a
// rest, a source marked) is never lost between undo and redo.
//
// A plain value; no lock: the owner guards it.

#include "state/SlotValue.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace zarn
{
struct SlotHistory
{
    struct Step
    {
        /** The slot to go back to, whole. */
        SlotValue slot;
        /** The fields the change touched: what undo and redo give back. */
        SlotFields fields = SlotFields::none;
        /** The change as the user would name it ("Paint notes"), UTF-8. */
        std::string label;

        bool operator== (const Step&) const = default;
    };

    /** The most steps the undo stack keeps. */
    std::size_t limit = 200;
    /** Oldest first; back() is the next to undo (redo). */
    std::deque<Step> undo;
    std::deque<Step> redo;

    /** The change from `before` to `after` as the newest undo step; empties
        the redo stack and drops the oldest steps beyond `limit`. Nothing
        (false) when the two are equal. */
    bool record (const SlotValue& before, const SlotValue& after, std::string label);

    /** Takes the newest undo step onto the redo stack and returns `current`
        with that step undone; nothing when there is none. */
    [[nodiscard]] std::optional<SlotValue> stepBack (const SlotValue& current, std::string& label);
    /** The mirror image: the newest redo step goes back onto the undo stack
        (no limit applied) and `current` comes back with it redone. */
    [[nodiscard]] std::optional<SlotValue> stepForward (const SlotValue& current, std::string& label);

    void clear();
};

} // namespace zarn
