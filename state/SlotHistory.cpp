/*
 * Records the undo steps of one slot and moves them between its two stacks. Undo and redo share
 * one routine with the stacks swapped: it pops the newest step, leaves its counterpart on the
 * other stack and returns the slot to put in place. The caller must store that result, since
 * nothing here holds the slot itself.
 */
#include "state/SlotHistory.h"

namespace zarn
{
namespace
{
/** Moves the newest step of `from` onto `to` as the slot stands now, and
    returns the slot with the step given back. */
std::optional<SlotHistory::Stand> move (std::deque<SlotHistory::Step>& from,
                                        std::deque<SlotHistory::Step>& to,
                                        const SlotHistory::Stand& current,
                                        std::string& label)
{
    if (from.empty())
        return std::nullopt;

    auto step = std::move (from.back());
    from.pop_back();
    label = step.label;

    // Facts the step does not name are taken from the current slot, so those written since
    // survive.
    SlotHistory::Stand back { withFields (current.slot, step.slot, contentFields | step.facts),
                              step.shared.has_value() ? step.shared : current.shared };
    // If the shared scale went from A to B, the undo step holds A: undoing returns A and leaves B
    // for the redo.
    to.push_back ({ current.slot, step.facts, step.shared.has_value() ? current.shared : std::nullopt, std::move (step.label), std::move (step.together) });
    return back;
}
} // namespace

bool SlotHistory::record (const Stand& before, const Stand& after, std::string label)
{
    const auto fields = differingFields (before.slot, after.slot);
    const bool sharedChanged = before.shared.has_value() && after.shared.has_value() && *before.shared != *after.shared;
    // An action that changed nothing returns before the redo stack is emptied.
    if (fields == SlotFields::none && ! sharedChanged)
        return false;

    undo.push_back ({ before.slot, fields & factFields, sharedChanged ? before.shared : std::nullopt, std::move (label), nullptr });
    redo.clear();

    // A loop, since the limit may have been lowered: 200 steps and a new limit of 50 make 201
    // here, and 151 go.
    while (undo.size() > limit)
        undo.pop_front();
    return true;
}

void SlotHistory::recordTogether (const SlotValue& before, const SlotValue& after, std::string label, std::shared_ptr<Together> together)
{
    undo.push_back ({ before, differingFields (before, after) & factFields, std::nullopt, std::move (label), std::move (together) });
    redo.clear();

    while (undo.size() > limit)
        undo.pop_front();
}

const std::shared_ptr<SlotHistory::Together>& SlotHistory::newestTogether (bool backwards) const
{
    // Gives the returned reference something to refer to when the stack is empty.
    static const std::shared_ptr<Together> none;
    const auto& list = backwards ? undo : redo;
    return list.empty() ? none : list.back().together;
}

std::optional<SlotHistory::Stand> SlotHistory::stepBack (const Stand& current, std::string& label)
{
    return move (undo, redo, current, label);
}

std::optional<SlotHistory::Stand> SlotHistory::stepForward (const Stand& current, std::string& label)
{
    return move (redo, undo, current, label);
}

void SlotHistory::clear()
{
    undo.clear();
    redo.clear();
}

} // namespace zarn
