/*
 * Keeps snapshots for undo: record adds one at the back, empties redo because its states no longer
 * follow, and drops the oldest beyond the limit.
 */
#include "PatternHistory.h"

namespace zarn::domain
{
void PatternHistory::record (const Pattern& pattern,
                             const std::string& label,
                             std::optional<EditExtras> extras,
                             std::optional<SlotScale> scale)
{
    undo.push_back ({ pattern, std::move (extras), label, std::move (scale) });
    redo.clear();

    while (undo.size() > limit)
        undo.pop_front();
}

void PatternHistory::clear()
{
    undo.clear();
    redo.clear();
}

} // namespace zarn::domain
