#include "state/SlotHistory.h"

namespace zarn
{
namespace
{
/** Moves the newest step of `from` onto `to` as the slot stands now, and
    returns the slot with the step's fields given back. */
std::optional<SlotValue> move (std::deque<SlotHistory::Step>& from, std::deque<SlotHistory::Step>& to, const SlotValue& current, std::string& label)
{
    if (from.empty())
        return std::nullopt;

    auto step = std::move (from.back());
    from.pop_back();
    label = step.label;
    auto back = withFields (current, step.slot, step.fields);
    to.push_back ({ current, step.fields, std::move (step.label) });
    return back;
}
} // namespace

bool SlotHistory::record (const SlotValue& before, const SlotValue& after, std::string label)
{
    const auto fields = differingFields (before, after);
    if (fields == SlotFields::none)
        return false;

    undo.push_back ({ before, fields, std::move (label) });
    redo.clear();

    while (undo.size() > limit)
        undo.pop_front();
    return true;
}

std::optional<SlotValue> SlotHistory::stepBack (const SlotValue& current, std::string& label)
{
    return move (undo, redo, current, label);
}

std::optional<SlotValue> SlotHistory::stepForward (const SlotValue& current, std::string& label)
{
    return move (redo, undo, current, label);
}

void SlotHistory::clear()
{
    undo.clear();
    redo.clear();
}

} // namespace zarn
