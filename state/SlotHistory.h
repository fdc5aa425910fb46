#pragma once

// The undo and redo stacks of one memory slot. A step holds the slot as it
// stood before the user's action. Undo gives back its content whole (the
// pattern, its scale, bands, locks, mutes: what the user makes of a slot),
// with the facts the action changed (where the pattern came from); the slot
// as it stood at the undo goes onto the redo stack, and redo gives that back
// the same way. So whatever the action wrote, with or without a step of its
// own (the bands the page settles for the notes it made, a lock clicked
// after it), goes and comes back with it.
//
// A new edit after an undo ends the redo stack, as it does in any editor:
// nothing written after an undo is thrown away by a redo. The facts about
// the unit and the files are no edits: written after an undo they stay
// through a redo that did not change them.
//
// A root or scale change made while every slot shares one scale moves the
// current slot's notes and that shared scale as one action; its step holds
// the shared scale too.
//
// An action of the whole memory (a reset of everything) is a step in each of
// the 64 slots, tied together by what the action changed beside the slots
// (Together): the slot bank takes all of them back, or gives them again, as
// one.
//
// A plain value; no lock: the owner guards it.

#include "state/SlotValue.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace zarn
{
struct SlotHistory
{
    /** A slot and, where an action changes it, the scale every slot
        shares. */
    struct Stand
    {
        SlotValue slot;
        std::optional<domain::Scale> shared;
    };

    /** What an action of every slot changed beside the slots: the session
        before and after it (the owner says which of its fields the action
        touches) and the slot current before and after. One is shared by the
        action's step in each slot; the first of them taken back gives it
        back, the first given again takes it again. */
    struct Together
    {
        SessionSetup before, after;
        int currentBefore = 0, currentAfter = 0;
        /** The action replaced the whole setup (a saved state loaded), not
            only the work and the sound (a reset): its undo gives back the
            ports and the mappings too. */
        bool wholeSetup = false;
        /** The action is taken back. */
        bool undone = false;
    };

    struct Step
    {
        /** The slot to go back to: its content whole, and the facts of
            `facts`. */
        SlotValue slot;
        /** The facts the change touched. */
        SlotFields facts = SlotFields::none;
        /** The shared scale to go back to, when the change touched it. */
        std::optional<domain::Scale> shared;
        /** The change as the user would name it ("Paint notes"), UTF-8. */
        std::string label;
        /** The action of every slot this step belongs to; null for a step
            of this slot alone. */
        std::shared_ptr<Together> together;

        bool operator== (const Step&) const = default;
    };

    /** The most steps the undo stack keeps. */
    std::size_t limit = 200;
    /** Oldest first; back() is the next to undo (redo). */
    std::deque<Step> undo;
    std::deque<Step> redo;

    /** The change from `before` to `after` as the newest undo step; empties
        the redo stack and drops the oldest steps beyond `limit`. Nothing
        (false) when the two are equal. The shared scale counts only where
        both name one. */
    bool record (const Stand& before, const Stand& after, std::string label);

    /** This slot's step of an action of every slot: recorded even when the
        slot stands as it stood, so that the action can be taken back from
        any slot. */
    void recordTogether (const SlotValue& before, const SlotValue& after, std::string label, std::shared_ptr<Together> together);

    /** The action of every slot the newest undo (redo) step belongs to;
        null when it is a step of this slot alone, or there is none. */
    [[nodiscard]] const std::shared_ptr<Together>& newestTogether (bool backwards) const;

    /** Takes the newest undo step onto the redo stack and returns `current`
        with that step undone; nothing when there is none. */
    [[nodiscard]] std::optional<Stand> stepBack (const Stand& current, std::string& label);
    /** The mirror image: the newest redo step goes back onto the undo stack
        (no limit applied) and `current` comes back with it redone. */
    [[nodiscard]] std::optional<Stand> stepForward (const Stand& current, std::string& label);

    void clear();
};

} // namespace zarn
