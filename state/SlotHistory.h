#pragma once

// The undo and redo stacks of one memory slot. Each step holds the whole slot
// before and after the change, so undoing it gives back every field the
// change touched (pattern, scale, bands, mutes, source, used flag, ...) and
// leaves the fields it did not touch as they are now.
//
// A plain value; no lock: the owner uses it from the message thread.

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
        SlotValue before;
        SlotValue after;
        /** The change as the user would name it ("Paint notes"), UTF-8. */
        std::string label;

        bool operator== (const Step&) const = default;
    };

    /** The most steps the undo stack keeps. */
    std::size_t limit = 200;
    /** Oldest first; back() is the next to undo (redo). */
    std::deque<Step> undo;
    std::deque<Step> redo;

    /** Pushes the step as the newest undo step, empties the redo stack and
        drops the oldest steps beyond `limit`. Records every call. */
    void record (Step step);

    /** Takes the newest undo step onto the redo stack and returns the slot
        `current` with that step undone; nothing when there is none. */
    [[nodiscard]] std::optional<SlotValue> stepBack (const SlotValue& current, std::string& label);
    /** The mirror image: the newest redo step goes back onto the undo stack
        (no limit applied) and `current` comes back with it redone. */
    [[nodiscard]] std::optional<SlotValue> stepForward (const SlotValue& current, std::string& label);

    void clear();
};

} // namespace zarn
