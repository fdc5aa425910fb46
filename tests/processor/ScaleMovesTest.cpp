// Moving notes to a new root and snapping them into a scale.

#include "processor/ScaleMoves.h"

#include "core/PatternText.h"

#include <gtest/gtest.h>

using namespace kelvane::test;
using zarn::domain::Scale;
namespace scales = zarn::scales;

namespace
{
constexpr std::uint16_t major = 0xAB5;
constexpr std::uint16_t pentatonic = 0x295;

TEST (ScaleMoves, TheShortIntervalNeverMovesMoreThanATritoneAndATritoneGoesDown)
{
    struct Case
    {
        int from, to, interval;
    };
    for (const auto& c : { Case { 0, 7, -5 }, Case { 0, 6, -6 }, Case { 0, 5, 5 }, Case { 7, 0, 5 }, Case { 11, 0, 1 }, Case { 0, 11, -1 }, Case { 4, 4, 0 } })
        EXPECT_EQ (scales::shortInterval (c.from, c.to), c.interval) << c.from << " to " << c.to;
}

TEST (ScaleMoves, TransposingFoldsNotesThatLeave0To48BackByAnOctave)
{
    EXPECT_EQ (textOf (scales::transposeNotes (patternFrom ("24 - 2a . 48s"), -5)), "19 - 9a . 43s");
    EXPECT_EQ (textOf (scales::transposeNotes (patternFrom ("46 10"), 5)), "39 15");
    // Notes of the whole memory move, inside the step count or not.
    EXPECT_EQ (textOf (scales::transposeNotes (patternFrom ("30 31 32", 1), 2)), "32 33 34");
}

TEST (ScaleMoves, OctaveBandsFollowTheRootRoundingHalvesToEven)
{
    auto bands = zarn::domain::unsetBands();
    bands[0] = 1;
    bands[1] = 0;
    bands[2] = 2;
    bands[3] = -1;

    const auto toG = scales::shiftBands (bands, -5, 0, 7); // (12b - 12) / 12
    EXPECT_EQ (toG[0], 0);
    EXPECT_EQ (toG[1], -1);
    EXPECT_EQ (toG[2], 1);
    EXPECT_EQ (toG[4], zarn::domain::unsetBand);

    const auto keepNotes = scales::shiftBands (bands, 0, 0, 6); // (12b - 6) / 12: every band a half
    EXPECT_EQ (keepNotes[0], 0);
    EXPECT_EQ (keepNotes[1], 0);
    EXPECT_EQ (keepNotes[2], 2);
    EXPECT_EQ (keepNotes[3], -2);
}

struct Snap
{
    const char* what;
    const char* before;
    int stepCount;
    Scale scale;
    const char* after;
};

class Snapping : public ::testing::TestWithParam<Snap>
{
};

TEST_P (Snapping, TakesTheNearestScaleNoteWithTheTieBreaksInOrder)
{
    const auto& c = GetParam();
    EXPECT_EQ (textOf (scales::fitNotes (patternFrom (c.before, c.stepCount), c.scale)), c.after);
}

INSTANTIATE_TEST_SUITE_P (
    ScaleMoves,
    Snapping,
    ::testing::Values (
        Snap { "nearer wins", "29 30 26", 16, { 0, pentatonic }, "28 31 26" },
        Snap { "D# in C major: E is more common", "27 28 28 26", 16, { 0, major }, "28 28 28 26" },
        Snap { "D# in C major: D is more common", "27 26 26 28", 16, { 0, major }, "26 26 26 28" },
        Snap { "equal counts: the neighbours decide", "27 24 28 26", 4, { 0, major }, "26 24 28 26" },
        Snap { "equal again: the root outweighs the second", "32", 16, { 7, major }, "31" },
        Snap { "equal weights: the upper note", "34", 16, { 0, major }, "35" },
        Snap { "nothing above 48: the note below", "47", 16, { 0, 0x002 }, "37" },
        Snap { "steps past the step count stay", "27 27", 1, { 0, major }, "28 27" },
        Snap { "an empty mask changes nothing", "27 25", 16, { 3, 0x000 }, "27 25" }));

TEST (ScaleMoves, TieBreaksReadTheNotesAsTheyWereBeforeTheFit)
{
    // Step 1 snaps C# to D. Counted as D, it would tie step 2's D# between D
    // and E and its neighbours would pull it down to D; read as it was, E is
    // the more common class.
    EXPECT_EQ (textOf (scales::fitNotes (patternFrom ("25 27 19 28", 4), { 0, major })), "26 28 19 28");
}
} // namespace
