#include "state/SlotHistory.h"

namespace zarn
{
void SlotHistory::record (Step step)
{
    undo.push_back (std::move (step));
    redo.clear();

    while (undo.size() > limit)
        undo.pop_front();
}

std::optional<SlotValue> SlotHistory::stepBack (const SlotValue& current, std::string& label)
{
    if (undo.empty())
        return std::nullopt;

    auto step = std::move (undo.back());
    undo.pop_back();
    label = step.label;
    auto back = withChange (current, step.after, step.before);
    redo.push_back (std::move (step));
    return back;
}

std::optional<SlotValue> SlotHistory::stepForward (const SlotValue& current, std::string& label)
{
    if (redo.empty())
        return std::nullopt;

    auto step = std::move (redo.back());
    redo.pop_back();
    label = step.label;
    auto forward = withChange (current, step.before, step.after);
    undo.push_back (std::move (step));
    return forward;
}

void SlotHistory::clear()
{
    undo.clear();
    redo.clear();
}

} // namespace zarn
