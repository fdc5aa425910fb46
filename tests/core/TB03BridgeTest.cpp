/*
 * Tests the exchange of patterns with TB-03 text files, largely by sending them there and back.
 * readTB03 turns two header lines and sixteen step lines into a pattern or an error, and writeTB03
 * makes the text from what a pattern plays. A pitch is 12 below its NOTE value and END_STEP is one
 * less than the step count. The file can hold details a pattern does not, such as a tie's own
 * note, so reading also returns notes on lines that would be saved differently. untouchedStepsLost
 * names the steps that lose such details although the edit left them alone.
 */
#include "core/files/TB03Bridge.h"

#include "PatternText.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

using namespace zarn::fileformat;
using zarn::domain::Pattern;
using zarn::domain::Played;

using kelvane::test::note;
using kelvane::test::patternOf;
using kelvane::test::rest;
using kelvane::test::tie;

namespace
{
/** A file whose steps are given as "STATE NOTE ACCENT SLIDE" rows; steps not
    given are plain rests. */
std::string fileText (const std::vector<std::array<int, 4>>& steps, int endStep = 15)
{
    std::string text = "END_STEP\t= " + std::to_string (endStep) + "\nTRIPLET\t= 0\n";
    for (int k = 0; k < 16; ++k)
    {
        // Steps not given get the same values writeTB03 uses for a rest, so they add no notes that
        // would upset the expected counts.
        const auto s = k < (int) steps.size() ? steps[(size_t) k] : std::array<int, 4> { 0, 48, 0, 0 };
        text += "STEP " + std::to_string (k + 1) + "\t= STATE=" + std::to_string (s[0]) + " NOTE=" + std::to_string (s[1])
                + " ACCENT=" + std::to_string (s[2]) + " SLIDE=" + std::to_string (s[3]) + "\n";
    }
    return text;
}


// Compares what is heard and not the stored records, because unused note-memory entries do not
// survive the file. The order of arguments matters: a is the pattern before the trip and b the one
// after, and only a's step count is clamped, since writing limits it to 1 to 16.
void expectPlaysAlike (const Pattern& a, const Pattern& b)
{
    const auto pa = zarn::domain::played (a);
    const auto pb = zarn::domain::played (b);
    for (size_t k = 0; k < 16; ++k)
    {
        EXPECT_EQ (pa[k].kind, pb[k].kind) << "step " << k + 1;
        if (pa[k].kind == Played::note)
        {
            // The file has no room for the top bit of a pitch, so it is masked off on both sides.
            EXPECT_EQ (pa[k].pitch & 0x7F, pb[k].pitch & 0x7F) << "step " << k + 1;
            EXPECT_EQ (pa[k].accent, pb[k].accent) << "step " << k + 1;
            EXPECT_EQ (pa[k].slide, pb[k].slide) << "step " << k + 1;
        }
    }
    EXPECT_EQ (std::clamp (a.stepCount, 1, 16), b.stepCount);
    EXPECT_EQ (a.triplet, b.triplet);
}
} // namespace

// The notes are checked against a separate count: the opened pattern is written out again and the
// lines that changed are counted. Parser warnings go into the same list, so the numbers match only
// as long as these files cause none.
TEST (TB03Bridge, RealFilesOpenAndListExactlyTheLinesTheyWouldLose)
{
    const auto folder = std::filesystem::path (KELVANE_TEST_DATA) / "real" / "tb03" / "BACKUP";
    for (const auto& entry : std::filesystem::directory_iterator (folder))
    {
        const auto name = entry.path().filename().string();
        // A search from position 0 can match only at the very start, so this keeps names with that
        // prefix and skips the rest of the folder.
        if (name.rfind ("TB03_PTN", 0) != 0)
            continue;

        const auto text = kelvane::test::readText (entry.path());
        const auto opened = readTB03 (text);
        ASSERT_TRUE (opened.pattern.has_value()) << name << ": " << opened.error;

        const auto written = writeTB03 (*opened.pattern);
        ASSERT_TRUE (written.error.empty()) << name;

        const auto before = linesOf (text);
        const auto after = linesOf (written.text);
        // Has to hold before the loop, which uses one index for both lists.
        ASSERT_EQ (before.size(), after.size()) << name;
        size_t differing = 0;
        for (size_t i = 0; i < before.size(); ++i)
            differing += before[i] != after[i] ? 1u : 0u;
        EXPECT_EQ (opened.notes.size(), differing) << name;

        // Whatever was kept differently, the second trip is exact.
        EXPECT_TRUE (readTB03 (written.text).notes.empty()) << name;
    }
}

// A pattern keeps the slide with the note, while the file puts it on the last step the note is
// held. The slide of step 1 therefore appears on step 2, and the accent stays on step 1.
TEST (TB03Bridge, WritesTheExactTextOfAPattern)
{
    // note C2 with accent, held one step and sliding; a rest; a tie after
    // the rest; a high note with its top bit set; then rests.
    const auto p = patternOf ({ note (24, true, true), tie, rest, tie, note (115 | 0x80) }, 5, true);
    const auto written = writeTB03 (p);
    ASSERT_TRUE (written.error.empty()) << written.error;

    std::string expected = "END_STEP\t= 4\n" // step count 5, zero-based
                           "TRIPLET\t= 1\n"
                           "STEP 1\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0\n" // pitch 24 + 12
                           "STEP 2\t= STATE=2 NOTE=36 ACCENT=0 SLIDE=1\n" // slide on the run's last step
                           "STEP 3\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0\n"
                           "STEP 4\t= STATE=2 NOTE=48 ACCENT=0 SLIDE=0\n" // a tie after a rest
                           "STEP 5\t= STATE=1 NOTE=127 ACCENT=0 SLIDE=0\n"; // top bit dropped
    for (int k = 6; k <= 16; ++k)
        expected += "STEP " + std::to_string (k) + "\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0\n";
    EXPECT_EQ (written.text, expected);
}

TEST (TB03Bridge, WhatAPatternPlaysSurvivesTheTrip)
{
    // Covers a tie with nothing before it, the lowest pitch, a note held over two ties, slides
    // into a note and into a rest, and a tie on the last counted step. Five notes use entries 0 to
    // 4, which is why the check of unused entries below starts at 5.
    Pattern p = patternOf ({ tie, note (0), note (48, true), tie, tie, rest, note (30, false, true), note (31, true, true), rest, tie, note (12), tie }, 12);
    p.steps[14].tie = true; // a tie+rest record is a rest
    p.steps[14].rest = true;
    p.location = zarn::domain::Location { 2, 5 };

    const auto written = writeTB03 (p);
    ASSERT_TRUE (written.error.empty());
    const auto opened = readTB03 (written.text);
    ASSERT_TRUE (opened.pattern.has_value()) << opened.error;
    EXPECT_TRUE (opened.notes.empty());
    expectPlaysAlike (p, *opened.pattern);

    EXPECT_FALSE (opened.pattern->location.has_value());
    for (size_t k = 5; k < 16; ++k) // unused entries read back as C2
        EXPECT_EQ (opened.pattern->steps[k].pitch, 24) << k;
    // One trip settles the form: the pattern read back is not identical to p, which had a
    // location, yet it gives the same text.
    EXPECT_EQ (writeTB03 (*opened.pattern).text, written.text);
}

// A tie has no pitch of its own in a pattern. On writing it gets the NOTE of the note it
// continues, so 60 turns into the 48 of step 2, and the step remains a tie.
TEST (TB03Bridge, ListsEachLineKeptDifferently)
{
    const auto opened = readTB03 (fileText ({ { 0, 48, 0, 0 }, { 1, 48, 0, 0 }, { 2, 60, 0, 0 } }));
    ASSERT_TRUE (opened.pattern.has_value()) << opened.error;
    const std::vector<std::string> expected {
        "Kept differently: \"STEP 3 = STATE=2 NOTE=60 ACCENT=0 SLIDE=0\" would be saved as \"STEP 3 = STATE=2 NOTE=48 ACCENT=0 SLIDE=0\".",
    };
    EXPECT_EQ (opened.notes, expected);
    EXPECT_EQ (zarn::domain::played (*opened.pattern)[2].kind, Played::tie);
}

// The first argument is the text on the drive, the second the text about to replace it. The result
// counts steps from one and leaves out those that the edit itself changed.
TEST (TB03Bridge, NamesTheUntouchedStepsAWriteLosesOfWhatItKeepsDifferently)
{
    // A real file: ties on steps 5, 9 and 13 hold NOTE=48 of their own, and
    // step 12's slide goes into the tie after it.
    const auto real = kelvane::test::readText (std::filesystem::path (KELVANE_TEST_DATA) / "real/tb03/BACKUP/TB03_PTN4_14.PRM");
    const auto opened = readTB03 (real);
    ASSERT_TRUE (opened.pattern.has_value());
    const auto unedited = writeTB03 (*opened.pattern).text;

    auto oneAccentMore = *opened.pattern;
    oneAccentMore.steps[0].accent = ! oneAccentMore.steps[0].accent;
    auto stepFourHigher = *opened.pattern; // the third note, on step 4: the tie on step 5 holds another note
    // Index 2 is the third note-memory entry and not step 3. Raising it also changes what the tie
    // on step 5 holds, so step 5 no longer counts as untouched and drops out of the expected list.
    stepFourHigher.steps[2].pitch = (zarn::domain::u8) (stepFourHigher.steps[2].pitch + 2);

    struct Case
    {
        const char* what;
        std::string onDrive, replacement;
        std::vector<int> steps;
    };
    // The empty results have different reasons. Sixteen new notes touch every step, a file already
    // in the written form or put back as it was loses nothing, and a text that does not read has
    // no steps to compare.
    const std::vector<Case> cases {
        { "the pattern as read", real, unedited, { 5, 9, 12, 13 } },
        { "an edit elsewhere", real, writeTB03 (oneAccentMore).text, { 5, 9, 12, 13 } },
        { "an edit that changes what a tie holds", real, writeTB03 (stepFourHigher).text, { 9, 12, 13 } },
        { "another pattern altogether", real, writeTB03 (kelvane::test::patternFrom ("30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30")).text, {} },
        { "a file Kelvane keeps whole", unedited, writeTB03 (oneAccentMore).text, {} },
        { "the file itself written back", real, real, {} },
        { "a file that does not read", "no pattern", unedited, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (untouchedStepsLost (c.onDrive, c.replacement), c.steps);
    }
}

// On a rest, NOTE=11 only earns a warning because no pitch is played; on a note the same value
// refuses the file. The two warnings come before the line that would be saved differently.
TEST (TB03Bridge, ParserWarningsComeFirst)
{
    const auto opened = readTB03 (fileText ({ { 0, 11, 1, 0 } }));
    ASSERT_TRUE (opened.pattern.has_value()) << opened.error;
    ASSERT_EQ (opened.notes.size(), 3u);
    EXPECT_EQ (opened.notes[0].rfind ("Step 1 is a rest but has accent set.", 0), 0u);
    EXPECT_EQ (opened.notes[1].rfind ("Step 1 is a rest with NOTE=11;", 0), 0u);
    EXPECT_EQ (opened.notes[2].rfind ("Kept differently: \"STEP 1 = STATE=0 NOTE=11 ACCENT=1", 0), 0u);
}

// Only the last step of a held note can slide into what follows. SLIDE=1 on the note step with
// ties after it is dropped, and that line is listed as kept differently.
TEST (TB03Bridge, SlideComesFromTheLastStepOfTheTieRun)
{
    struct Case
    {
        const char* what;
        std::vector<std::array<int, 4>> steps;
        int noteStep;
        bool slide;
        size_t notes;
    };
    const std::vector<Case> cases {
        { "slide on the note step before ties", { { 1, 36, 0, 1 }, { 2, 36, 0, 0 }, { 2, 36, 0, 0 } }, 0, false, 1 },
        { "slide on the run's last tie", { { 1, 36, 0, 0 }, { 2, 36, 0, 0 }, { 2, 36, 0, 1 } }, 0, true, 0 },
    };
    for (const auto& c : cases)
    {
        const auto opened = readTB03 (fileText (c.steps));
        ASSERT_TRUE (opened.pattern.has_value()) << c.what;
        EXPECT_EQ (zarn::domain::played (*opened.pattern)[(size_t) c.noteStep].slide, c.slide) << c.what;
        EXPECT_EQ (opened.notes.size(), c.notes) << c.what;
    }

    // This run ends on step 16, so looking for its last step must stop at the end of the pattern.
    // The slide found there belongs to the note at index 13.
    std::vector<std::array<int, 4>> end (16, { 0, 48, 0, 0 });
    end[13] = { 1, 38, 0, 0 };
    end[14] = { 2, 38, 0, 0 };
    end[15] = { 2, 38, 0, 1 };
    const auto run = readTB03 (fileText (end));
    ASSERT_TRUE (run.pattern.has_value());
    EXPECT_TRUE (zarn::domain::played (*run.pattern)[13].slide);
    EXPECT_TRUE (run.notes.empty());

    // A note on step 16 with no tie after it is its own last step, so its own SLIDE counts.
    std::vector<std::array<int, 4>> last (16, { 0, 48, 0, 0 });
    last[15] = { 1, 40, 0, 1 };
    EXPECT_TRUE (zarn::domain::played (*readTB03 (fileText (last)).pattern)[15].slide);
}

TEST (TB03Bridge, ReadingRefusals)
{
    // NOTE=11 would be pitch 11 - 12 = -1. The error takes the place of the pattern.
    const auto low = readTB03 (fileText ({ { 0, 48, 1, 0 }, { 1, 36, 0, 0 }, { 1, 11, 0, 0 } }));
    EXPECT_FALSE (low.pattern.has_value());
    EXPECT_EQ (low.error, "Step 3 has NOTE=11, below C0 (NOTE=12), the lowest note Kelvane holds. Nothing was opened.");
    EXPECT_EQ (low.notes.size(), 1u); // the parser's warning for step 1 stays

    // A tie's own NOTE is not kept, so the value that refuses a note is accepted here.
    const auto tieLow = readTB03 (fileText ({ { 1, 36, 0, 0 }, { 2, 11, 0, 0 } }));
    EXPECT_TRUE (tieLow.pattern.has_value()) << tieLow.error;

    const auto broken = readTB03 ("END_STEP\t= 15\n");
    EXPECT_FALSE (broken.pattern.has_value());
    EXPECT_EQ (broken.error, "Expected 18 lines (2 header and 16 steps), found 1.");
    EXPECT_TRUE (broken.notes.empty());
}

TEST (TB03Bridge, EndStepZeroIsOneStepAndTheRestIsKept)
{
    // END_STEP counts from zero, so 0 is one step. Step 2 lies after the end but is still read,
    // with pitch 40 - 12 = 28; dropping it would lose it on the next save.
    const auto opened = readTB03 (fileText ({ { 1, 36, 0, 0 }, { 1, 40, 0, 0 } }, 0));
    ASSERT_TRUE (opened.pattern.has_value());
    EXPECT_EQ (opened.pattern->stepCount, 1);
    EXPECT_EQ (zarn::domain::played (*opened.pattern)[1].pitch, 28);
}

TEST (TB03Bridge, WritingRefusalsAndLimits)
{
    // 116 + 12 = 128 is one above the MIDI limit. The text stays empty, so no half-written pattern
    // can reach a file.
    const auto tooHigh = writeTB03 (patternOf ({ rest, note (116) }));
    EXPECT_TRUE (tooHigh.text.empty());
    EXPECT_EQ (tooHigh.error, "Step 2's note is above MIDI 127, which a TB-03 file cannot hold.");

    // The step count is limited to 1 to 16 before one is subtracted. Without that, 0 would be
    // written as -1 and 17 as 16.
    const std::vector<std::pair<int, std::string>> counts { { 0, "END_STEP\t= 0\n" }, { 1, "END_STEP\t= 0\n" }, { 16, "END_STEP\t= 15\n" }, { 17, "END_STEP\t= 15\n" } };
    for (const auto& [count, firstLine] : counts)
        EXPECT_EQ (writeTB03 (patternOf ({}, count)).text.rfind (firstLine, 0), 0u) << count;

    // No note comes before these ties, so there is no NOTE to take over and they get 48, as a rest
    // does.
    const auto startsWithTie = writeTB03 (patternOf ({ tie, tie }));
    EXPECT_NE (startsWithTie.text.find ("STEP 1\t= STATE=2 NOTE=48 ACCENT=0 SLIDE=0\n"), std::string::npos);
}

// Group and pattern count from one. Each letter covers eight patterns: for 11, (11 - 1) / 8 = 1
// gives B and (11 - 1) % 8 + 1 gives 3. Groups 0 and 5 are moved to the nearest valid one.
TEST (TB03Bridge, NamesPlacesOfTheMemory)
{
    const std::vector<std::tuple<int, int, std::string>> cases {
        { 1, 1, "I-A1" },
        { 2, 11, "II-B3" },
        { 3, 8, "III-A8" },
        { 4, 24, "IV-C8" },
        { 0, 1, "I-A1" },
        { 5, 17, "IV-C1" },
    };
    for (const auto& [group, pattern, name] : cases)
        EXPECT_EQ (tb03Name ({ group, pattern }), name);
}

// A line feed ends a line and does not start another, so a final one adds no empty line while a
// second one does. A carriage return stays part of its line.
TEST (TB03Bridge, CutsTextIntoLines)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases {
        { "", {} },
        { "a\nb", { "a", "b" } },
        { "a\nb\n", { "a", "b" } },
        { "a\n\n", { "a", "" } },
        { "a\r\nb\n", { "a\r", "b" } },
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ (linesOf (text), lines);
}
