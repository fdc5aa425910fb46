/*
 * Checks the undo and redo stacks of a pattern slot. Each record call pushes the given state as
 * the newest undo entry, empties redo and drops the oldest entry once the limit is passed. Moving
 * entries between the stacks is left to the caller, which undoInto imitates here.
 */
#include "core/domain/PatternHistory.h"

#include <gtest/gtest.h>

using namespace zarn::domain;

namespace
{
// The step count serves as a tag that tells one recorded pattern from another.
Pattern withCount (int stepCount)
{
    Pattern p;
    p.stepCount = stepCount;
    return p;
}

/** What the processor does on undo: the newest entry goes back into the
    slot and the slot's current state goes onto the redo stack. */
PatternHistory::Entry undoInto (PatternHistory& h, const Pattern& current)
{
    // The undo stack must not be empty here, as back() has nothing to return then.
    auto e = h.undo.back();
    h.undo.pop_back();
    h.redo.push_back ({ current, std::nullopt, e.label, std::nullopt });
    return e;
}
} // namespace

TEST (PatternHistory, KeepsTheNewest200)
{
    PatternHistory h;
    EXPECT_EQ (h.limit, 200u);

    // 201 entries are one too many, so "Edit 0" falls out at the front.
    for (int i = 0; i < 201; ++i)
        h.record (withCount (i), "Edit " + std::to_string (i));

    ASSERT_EQ (h.undo.size(), 200u);
    EXPECT_EQ (h.undo.front().label, "Edit 1");
    EXPECT_EQ (h.undo.back().label, "Edit 200");
    EXPECT_EQ (h.undo.back().pattern.stepCount, 200);
}

TEST (PatternHistory, RecordingEmptiesRedoAndRecordsEveryCall)
{
    PatternHistory h;
    const Pattern p;
    EditExtras extras;
    extras.mutes = 0x0101;

    h.record (p, "Paint notes");
    h.record (p, "", extras); // the same pattern and an empty label are recorded too
    ASSERT_EQ (h.undo.size(), 2u);
    EXPECT_EQ (h.undo.back(), (PatternHistory::Entry { p, extras, "", std::nullopt }));
    EXPECT_FALSE (h.undo.front().extras.has_value());

    const auto undone = undoInto (h, withCount (5));
    EXPECT_EQ (h.redo.size(), 1u);
    EXPECT_EQ (undone.label, "");

    h.record (withCount (3), "Move notes");
    EXPECT_TRUE (h.redo.empty());
    EXPECT_EQ (h.undo.size(), 2u);
    EXPECT_EQ (h.undo.back().label, "Move notes");
}

TEST (PatternHistory, ClearEmptiesBothStacksAndKeepsTheLimit)
{
    PatternHistory h;
    h.limit = 3;
    for (int i = 0; i < 5; ++i)
        h.record (withCount (i + 1), "Edit");
    EXPECT_EQ (h.undo.size(), 3u);
    // Puts an entry on the redo stack, so that clear() has both stacks to empty.
    undoInto (h, withCount (9));

    h.clear();
    EXPECT_TRUE (h.undo.empty());
    EXPECT_TRUE (h.redo.empty());
    EXPECT_EQ (h.limit, 3u);
}
