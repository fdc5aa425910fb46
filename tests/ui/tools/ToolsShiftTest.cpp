// The shift keys and the lane dice: rotation within the step count,
// transposes that stop at the range's edge, transposes by scale degree, the
// revert of a run of shifts, and the seeded placement of ties, slides and
// accents with the hash it is drawn from.

#include "ToolsHost.h"

#include "core/PatternText.h"
#include "ui/tools/PlayedEdits.h"

using namespace zarn::uitest;
using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Played;

namespace
{
using Shifts = ToolsTest;

/** SplitMix64's output function, written out here from its definition. */
std::uint64_t sm (std::uint64_t x)
{
    std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unit (std::uint64_t z)
{
    return (double) (z >> 11) * 0x1.0p-53;
}

/** The rank of step i for flag f under seed s, straight from its formula. */
double rankByFormula (std::uint64_t s, int i, int f)
{
    static constexpr int tiers[16] = { 0, 2, 1, 0, 2, 1, 0, 2, 0, 2, 1, 0, 2, 1, 0, 2 };
    const auto key = sm ((std::uint64_t) f + 1034);
    const int t = std::min (2, (int) std::floor (3.0 * unit (sm (key ^ s))));
    const double fraction = unit (sm (sm ((std::uint64_t) (16 * i + 6 + f)) ^ s));
    return (tiers[((i - t) % 16 + 16) % 16] + fraction) / 3.0;
}

juce::String heard (const zarn::domain::PlayedSteps& steps, int n)
{
    juce::StringArray out;
    for (int i = 0; i < n; ++i)
    {
        const auto& p = steps[(size_t) i];
        out.add (p.kind == Played::tie ? "-" : p.kind == Played::rest ? "."
                                                                      : juce::String (p.pitch) + (p.accent ? "a" : "") + (p.slide ? "s" : ""));
    }
    return out.joinIntoString (" ");
}

} // namespace

TEST_F (Shifts, RotationStaysWithinTheStepCountAndShiftLeftUndoesShiftRight)
{
    processor->applyEdit (patternFrom ("24 27a - 31 36 38 40", 4), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto start = processor->getPattern();
    EXPECT_FALSE (panel.revertKey.isEnabled());

    stage.click (panel.shiftRightKey);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "31 24 27a - 36 38 40") << "step 4 wraps to step 1; steps 5-16 stay";
    EXPECT_EQ (processor->undoDescription(), "Shift right");
    EXPECT_EQ (processor->getPattern().stepCount, 4);
    EXPECT_TRUE (panel.revertKey.isEnabled());

    stage.click (panel.shiftLeftKey);
    settle();
    EXPECT_EQ (processor->getPattern(), start);
    EXPECT_EQ (processor->undoDescription(), "Shift left");
    EXPECT_FALSE (panel.revertKey.isEnabled()) << "the pattern is the run's start again";
}

TEST_F (Shifts, RevertGoesBackToTheStartOfTheRunInOneStep)
{
    processor->applyEdit (patternFrom ("24 27 . 31 . 36"), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto start = processor->getPattern();

    for (auto* key : { &panel.shiftRightKey, &panel.shiftRightKey, &panel.shiftLeftKey, &panel.shiftUpKey, &panel.shiftUpKey })
    {
        stage.click (*key);
        settle();
    }
    EXPECT_EQ (textOf (processor->getPattern()), ". 26 29 . 33 . 38");
    EXPECT_EQ (processor->undoDescription(), "Transpose up");
    Stage::saveScreenshot (panel, "tools-panel-shift-run");

    stage.click (panel.revertKey);
    settle();
    EXPECT_EQ (processor->getPattern(), start);
    EXPECT_EQ (processor->undoDescription(), "Reset shifts");
    EXPECT_FALSE (panel.revertKey.isEnabled());
    processor->undo();
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), ". 26 29 . 33 . 38") << "one undo step";

    // A hand edit between two shifts starts a new run: revert goes back only
    // to the edit.
    processor->applyEdit (patternFrom ("30 . 30"), "Paint notes");
    settle();
    const auto edited = processor->getPattern();
    stage.click (panel.shiftDownKey);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "29 . 29");
    stage.click (panel.revertKey);
    settle();
    EXPECT_EQ (processor->getPattern(), edited);
}

TEST_F (Shifts, TransposesStopAtTheEdgesOfTheRange)
{
    struct Case
    {
        const char* pattern;
        int direction;
        const char* after; // nullptr: unchanged, no undo step
    };
    const Case cases[] = {
        { "24 48 36", 1, nullptr },
        { "0 12 - 24", -1, nullptr },
        { "0 48", 1, nullptr },
        { "0 48", -1, nullptr },
        { ". . .", 1, nullptr },
        { "0 12 - 24", 1, "1 13 - 25" },
        { "47 12", 1, "48 13" },
    };
    ToolsHost host (*processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + (c.direction > 0 ? " up" : " down"));
        processor->applyEdit (patternFrom (c.pattern), "Paint notes");
        settle();
        host.panel.applyShift (1, c.direction);
        settle();
        EXPECT_EQ (textOf (processor->getPattern()), c.after != nullptr ? c.after : textOf (patternFrom (c.pattern)));
        EXPECT_EQ (processor->undoDescription(), c.after != nullptr ? "Transpose up" : "Paint notes");
    }

    // Rests only: neither rotation moves anything.
    processor->applyEdit (patternFrom (""), "Clear");
    settle();
    host.panel.applyShift (0, 1);
    host.panel.applyShift (0, -1);
    EXPECT_EQ (processor->undoDescription(), "Clear");
}

TEST_F (Shifts, ByScaleTransposesMoveEachNoteToTheNextDegree)
{
    auto s = processor->getEditorSettings();
    s.scaleMask = 0xAB5; // C major
    s.fitNotes = false;
    processor->setEditorSettings (s);
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    stage.click (panel.byDegreeLamp, { 10.0f, 11.0f });
    settle();
    ASSERT_TRUE (processor->getEditorSettings().byDegree);

    processor->applyEdit (patternFrom ("28 29 47 25"), "Paint notes"); // E F B C#
    settle();
    stage.click (panel.shiftUpKey);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "29 31 48 26") << "E-F, F-G, B-C; C# to the next scale note D";
    EXPECT_EQ (processor->undoDescription(), "Transpose up a degree");

    // A note at 48 cannot go up a degree: the whole transpose is refused.
    stage.click (panel.shiftUpKey);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "29 31 48 26");
    EXPECT_EQ (processor->undoDescription(), "Transpose up a degree");

    stage.click (panel.shiftDownKey);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "28 29 47 24");
    EXPECT_EQ (processor->undoDescription(), "Transpose down a degree");

    // Without a note in the scale nothing is in reach.
    EXPECT_FALSE (zarn::tools::transposeByDegree (zarn::domain::played (patternFrom ("24 30")), 16, 1, { 0, 0 }).has_value());
}

TEST (LaneDice, TheRankOfAStepFollowsItsHashExactly)
{
    EXPECT_EQ (sm (1034), 0x0DD281CA0FC8F793ull);

    const std::uint64_t seed = 0x1234ABCD5678EF01ull;
    std::cout << "seed " << seed << "\n";
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 16; ++i)
            EXPECT_DOUBLE_EQ (zarn::tools::flagRank (seed, i, f), rankByFormula (seed, i, f)) << "flag " << f << ", step " << i;
    // Any other flag is the accents'.
    EXPECT_DOUBLE_EQ (zarn::tools::flagRank (seed, 5, 7), rankByFormula (seed, 5, 2));
}

TEST (LaneDice, AFlagGoesOnTheStepsWhoseRankIsBelowTheAmount)
{
    const auto steps = zarn::domain::played (patternFrom ("24 26 - 28 . 30a 31s 33 - 35", 9));
    const std::uint64_t seed = 42;
    std::cout << "seed " << seed << "\n";

    for (const double chance : { 0.0, 0.3, 0.6, 1.0 })
    {
        SCOPED_TRACE (chance);
        const auto accents = zarn::tools::placeFlag (steps, 9, 2, chance, seed);
        const auto slides = zarn::tools::placeFlag (steps, 9, 1, chance, seed);
        for (int i = 0; i < 16; ++i)
        {
            const auto& was = steps[(size_t) i];
            if (i < 9 && was.kind == Played::note)
            {
                EXPECT_EQ (accents[(size_t) i].accent, rankByFormula (seed, i, 2) < chance) << i;
                EXPECT_EQ (slides[(size_t) i].slide, rankByFormula (seed, i, 1) < chance) << i;
                EXPECT_EQ (accents[(size_t) i].slide, was.slide) << "the other flag stays";
            }
            else
            {
                EXPECT_EQ (accents[(size_t) i], was) << i;
            }
        }
    }

    // Ties at 0: every tie goes, a tie after a note becomes that note, a tie
    // after a rest a rest; none is added.
    const auto tied = zarn::domain::played (patternFrom ("24a - 26 . - 28s"));
    EXPECT_EQ (heard (zarn::tools::placeFlag (tied, 16, 0, 0.0, seed), 6), "24a 24 26 . . 28s");
    // At 1 every note after a sounding step holds it; never the first step,
    // never after a rest.
    EXPECT_EQ (heard (zarn::tools::placeFlag (tied, 16, 0, 1.0, seed), 6), "24a - - . . 28s");
}

TEST_F (Shifts, LaneDiceUseTheLanesAmountsAndKeepLockedFlags)
{
    processor->applyEdit (patternFrom ("24 26a 28 - 29s . 31 33a 35", 9), "Paint notes");
    zarn::domain::StepLocks locks;
    locks.accent = kelvane::test::stepsOf ({ 1, 2 });
    processor->setStepLocks (0, locks);
    auto s = processor->getEditorSettings();
    s.accents = 1.0;
    processor->setEditorSettings (s);
    ToolsHost host (*processor);
    auto& panel = host.panel;
    ASSERT_EQ (panel.accentsBox.getValue(), 100);

    // Accents at 100: every note accented but the locked ones, which keep
    // what they had.
    panel.rerollFlags (2);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "24a 26a 28 - 29as . 31a 33a 35a");
    EXPECT_EQ (processor->undoDescription(), "Randomize accents");

    // At 0 every accent goes, but the locked one.
    s.accents = 0.0;
    processor->setEditorSettings (s);
    settle();
    panel.rerollFlags (2);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "24 26a 28 - 29s . 31 33 35");
    EXPECT_EQ (processor->undoDescription(), "Randomize accents");

    // Ties at 0 with a tie present removes it; again, nothing is left to do
    // and no undo step is made.
    panel.rerollFlags (0);
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "24 26a 28 28 29s . 31 33 35");
    EXPECT_EQ (processor->undoDescription(), "Randomize ties");
    processor->undo();
    settle();
    processor->applyEdit (patternFrom ("24 26 28"), "Paint notes");
    settle();
    panel.rerollFlags (0);
    settle();
    EXPECT_EQ (processor->undoDescription(), "Paint notes");
}
