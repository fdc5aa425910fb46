/*
 * Pins the wording of pattern changes and which differences count as played. Patterns are mostly
 * built from short texts, then edited field by field and given to describeChanges, which returns
 * one line per difference, and to samePlayed, which answers yes or no. Step lines count from 1,
 * while the steps array counts from 0.
 */
#include "core/domain/ChangeDescription.h"

#include "PatternText.h"

#include <gtest/gtest.h>

using namespace zarn::domain;
using kelvane::test::patternFrom;

using Lines = std::vector<std::string>;

TEST (ChangeDescription, DescribeStep)
{
    EXPECT_EQ (describeStep ({ Played::rest, 3, 30, true, true }), "rest");
    EXPECT_EQ (describeStep ({ Played::tie, -1, 0, false, false }), "tie");
    EXPECT_EQ (describeStep ({ Played::note, 0, 24, false, false }), "C2");
    EXPECT_EQ (describeStep ({ Played::note, 0, 27, true, true }), "D#2 accent slide");
    EXPECT_EQ (describeStep ({ Played::note, 0, 27, false, true }), "D#2 slide");
    // 176 is B0 in hex; without its top bit it is 48, which is C4, so the raw byte is added to
    // tell it from a plain 48. 255 leaves 7F, which has no note name.
    EXPECT_EQ (describeStep ({ Played::note, 0, 176, true, false }), "C4 (raw B0) accent");
    EXPECT_EQ (describeStep ({ Played::note, 0, 255, false, false }), "?7F (raw FF)");
}

TEST (ChangeDescription, LinesForStepCountTripletAndEachStep)
{
    auto a = patternFrom ("30 31 32", 8);
    // Step 9 lies past a's count of 8 but within b's 16. It is still compared, because the larger
    // count sets the range.
    auto b = patternFrom ("30 - 32a . . . . . 40", 16);
    b.triplet = true;

    EXPECT_EQ (describeChanges (a, b), (Lines { "Step count: 8 -> 16", "Triplet: off -> on", "Step 2: G2 -> tie",
                                                "Step 3: G#2 -> G#2 accent", "Step 9: rest -> E3" }));
    EXPECT_EQ (describeChanges (b, a), (Lines { "Step count: 16 -> 8", "Triplet: on -> off", "Step 2: tie -> G2",
                                                "Step 3: G#2 accent -> G#2", "Step 9: E3 -> rest" }));
    EXPECT_FALSE (samePlayed (a, b));
}

TEST (ChangeDescription, TheWholePitchByteCounts)
{
    auto a = patternFrom ("176");
    const auto b = patternFrom ("48");
    EXPECT_EQ (describeChanges (a, b), (Lines { "Step 1: C4 (raw B0) -> C4" }));
}

TEST (ChangeDescription, WhatDoesNotPlayIsNotDescribed)
{
    auto a = patternFrom ("30 - . 31");
    auto b = a;
    b.steps[12].pitch = 77;           // a spare entry
    b.location = Location { 1, 1 };   // where it lives
    b.steps[2].tie = true;            // a rest either way
    // Shows that the three edits made the patterns unequal; otherwise the empty list below would
    // prove nothing.
    EXPECT_NE (a, b);
    EXPECT_TRUE (describeChanges (a, b).empty());
    EXPECT_TRUE (samePlayed (a, b));

    // Steps beyond both step counts are not compared.
    const auto c = patternFrom ("30 - . 31 40", 4);
    auto d = patternFrom ("30 - . 31 41", 4);
    EXPECT_TRUE (samePlayed (c, d));
    d.stepCount = 5;
    EXPECT_EQ (describeChanges (c, d), (Lines { "Step count: 4 -> 5", "Step 5: E3 -> F3" }));

    // A step count below 1 compares no steps; one above 16 compares all 16.
    auto e = c;
    // Step 5 still differs here (40 against 41), so a single line shows that no step was compared.
    e.stepCount = 0;
    auto f = d;
    f.stepCount = -2;
    EXPECT_EQ (describeChanges (e, f), (Lines { "Step count: 0 -> -2" }));
    e.stepCount = 40;
    EXPECT_EQ (describeChanges (e, patternFrom ("30 - . 31 40", 16)), (Lines { "Step count: 40 -> 16" }));
}
