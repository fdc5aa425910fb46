#include "core/domain/Pattern.h"

#include <gtest/gtest.h>

using namespace zarn::domain;

TEST (PatternModel, DefaultPatternPlaysSixteenNotesOfC0)
{
    const Pattern p;
    const auto pl = played (p);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (pl[(size_t) k].kind, Played::note);
        EXPECT_EQ (pl[(size_t) k].noteIndex, k);
        EXPECT_EQ (pl[(size_t) k].pitch, 0);
    }
    EXPECT_EQ (noteSpans (p).size(), 16u);
    EXPECT_EQ (noteName (pl[0].pitch), "C0");
}

TEST (PatternModel, TieAndRestBothSetIsARestThatTakesNoEntry)
{
    Pattern p;
    for (int k = 0; k < 16; ++k)
        p.steps[(size_t) k].pitch = (u8) (10 + k);
    p.steps[1].tie = true;
    p.steps[1].rest = true;

    const auto pl = played (p);
    EXPECT_EQ (pl[1].kind, Played::rest);
    EXPECT_EQ (pl[1].noteIndex, -1);
    EXPECT_EQ (pl[2].noteIndex, 1);
    EXPECT_EQ (pl[2].pitch, 11);

    // Re-packing what it plays keeps the record exactly as read.
    EXPECT_EQ (packPlayed (p, pl), p);
}
