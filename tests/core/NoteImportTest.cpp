/*
 * Checks how MIDI notes with tick positions become a 16-step pattern. A note's start is rounded to
 * a step, its length becomes ties, an overlap becomes a slide, and its pitch is stored 12 lower
 * than the MIDI number. The result carries the pattern and a list of messages for the user, so the
 * tests check both, including that the list stays empty when there is nothing to report. Step
 * count and triplet timing are either given or worked out from the region length and the note
 * starts.
 */
#include "core/files/NoteImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarn::fileformat;
using zarn::domain::Pattern;
using zarn::domain::Played;

namespace
{
// A straight step is a quarter of a quarter note: 96 / 4 = 24 ticks.
constexpr int tpq = 96;
constexpr int step = 24;

// The defaults fix 16 straight steps over 384 ticks, which is 16 * 24, so most tests skip the
// guessing of count and timing. The order differs from notesToPattern, where the length comes
// before the step count.
ImportResult import (const std::vector<MidiNote>& notes, int stepCount = 16, int triplet = 0, int lengthTicks = 384)
{
    return notesToPattern (notes, tpq, lengthTicks, Pattern {}, stepCount, triplet);
}

/** "N<pitch>", "N<pitch>a" (accent), "N<pitch>s" (slide), "T" or "R" per step. */
std::vector<std::string> shape (const Pattern& p)
{
    std::vector<std::string> out;
    // There is an element for each of the 16 steps even when the pattern's step count is lower, so
    // notes beyond the count can be checked as well.
    for (const auto& r : zarn::domain::played (p))
    {
        if (r.kind == Played::note)
        {
            std::string s = "N";
            s += std::to_string (r.pitch);
            s += r.accent ? "a" : "";
            s += r.slide ? "s" : "";
            out.push_back (s);
        }
        else
            out.push_back (r.kind == Played::tie ? "T" : "R");
    }
    return out;
}

// Fills up to 16 steps with rests, so an empty list stands for a silent pattern.
std::vector<std::string> steps (std::initializer_list<const char*> first)
{
    std::vector<std::string> out (first.begin(), first.end());
    out.resize (16, "R");
    return out;
}
} // namespace

TEST (NoteImport, LongNotesTieAndOverlapsSlide)
{
    // Each note is start, length, pitch and velocity. The second ends at tick 150, after the next
    // start at 144, so it slides. The fourth starts at 181 / 24 = 7.54, which rounds to 8, and
    // ends at 241, before the next start at 251, so it is cut without a slide.
    const auto r = import ({
        { 0, 70, 36, 100 }, // 2.9 steps: three steps, accent at velocity 100
        { 5 * step, 30, 40, 99 }, // overlaps the next note: slides into it
        { 6 * step, 12, 41, 80 },
        { 8 * step - 11, 60, 42, 80 }, // 2.5 steps would reach the next note: cut there
        { 10 * step + 11, 10, 43, 80 },
        { 14 * step, 200, 44, 80 }, // cut at step 16
    });
    EXPECT_EQ (shape (r.pattern), steps ({ "N24a", "T", "T", "R", "R", "N28s", "N29", "R", "N30", "T", "N31", "R", "R", "R", "N32", "T" }));
    EXPECT_TRUE (r.notes.empty());
}

TEST (NoteImport, OneNotePerStep)
{
    // Tick 3 rounds to step 0, so both notes compete for it. The higher velocity wins, even if
    // that note comes later.
    const auto louder = import ({ { 0, 10, 48, 90 }, { 3, 10, 50, 100 } });
    EXPECT_EQ (shape (louder.pattern)[0], "N38a");
    EXPECT_EQ (louder.notes, (std::vector<std::string> { "Step 1 had more than one note: kept D3, left out C3 (one note per step)." }));

    // Equal velocity is decided by pitch: the higher note is kept.
    const auto higher = import ({ { 2 * step, 10, 55, 90 }, { 2 * step, 10, 53, 90 } });
    EXPECT_EQ (shape (higher.pattern)[2], "N43");
    EXPECT_EQ (higher.notes, (std::vector<std::string> { "Step 3 had more than one note: kept G3, left out F3 (one note per step)." }));
}

TEST (NoteImport, NotesAreFoldedIntoC0ToC4)
{
    // Whole octaves are added or taken away until the MIDI number is within 12 to 60: 84 drops to
    // 60 and is stored as 48, 5 rises to 17 and is stored as 5.
    const auto high = import ({ { 0, 10, 84, 80 }, { step, 10, 5, 80 } });
    EXPECT_EQ (shape (high.pattern)[0], "N48");
    EXPECT_EQ (shape (high.pattern)[1], "N5");
    EXPECT_EQ (high.notes, (std::vector<std::string> { "Step 1: C6 is outside C0-C4; moved by octaves to C4.", "Step 2: F-1 is outside C0-C4; moved by octaves to F0." }));

    // Both ends of the range belong to it, and notes inside it must cause no message.
    for (int n = 12; n <= 60; ++n)
    {
        const auto r = import ({ { 0, 10, n, 80 } });
        EXPECT_EQ (zarn::domain::played (r.pattern)[0].pitch, n - 12);
        EXPECT_TRUE (r.notes.empty()) << n;
    }
}

TEST (NoteImport, NotesPastStep16AreLeftOutWhateverTheStepCount)
{
    // The region is 768 ticks long so that the start at 408 lies inside it and is reported, not
    // ignored. A count of 4 does not drop the notes at steps 10 and 15. The notes are also not in
    // order of time.
    const auto r = import ({ { 10 * step, 10, 50, 80 }, { 17 * step, 10, 60, 80 }, { 16 * step - 13, 10, 49, 80 } }, 4, 0, 768);
    EXPECT_EQ (r.pattern.stepCount, 4);
    EXPECT_EQ (shape (r.pattern)[10], "N38");
    EXPECT_EQ (r.notes, (std::vector<std::string> { "A note (C4) starts after step 16 and was left out." }));
    EXPECT_EQ (shape (r.pattern)[15], "N37"); // 15.46 steps rounds to step 16
}

TEST (NoteImport, NotesOutsideTheRegionOrWithoutLengthAreIgnored)
{
    // The region includes tick 0 but not its end, so a start at 384 is already outside. These
    // notes are dropped without a message, unlike those inside the region that start after step
    // 16.
    const auto r = import ({ { -1, 10, 50, 80 }, { 384, 10, 51, 80 }, { 24, 0, 52, 80 } });
    EXPECT_EQ (shape (r.pattern), steps ({}));
    EXPECT_TRUE (r.notes.empty());
}

TEST (NoteImport, StepCountAndTiming)
{
    struct Case
    {
        const char* what;
        std::vector<MidiNote> notes;
        // A step count of 0 means take it from the length, and a triplet value of -1 means judge
        // by the starts; 0 and 1 state straight and triplet.
        int stepCount, triplet, lengthTicks;
        int expectedCount;
        bool expectedTriplet;
    };
    // Triplet steps are 96 / 3 = 32 ticks, so starts at 32, 64 and 160 fit that grid and 384 ticks
    // hold 12 steps. A stated timing wins over starts that suggest the other. Counts are limited
    // to 16, whether given (24) or derived (768 / 24 = 32).
    const std::vector<Case> cases {
        { "straight starts", { { 0, 10, 60, 80 }, { 24, 10, 60, 80 }, { 72, 10, 60, 80 } }, 0, -1, 384, 16, false },
        { "triplet starts", { { 0, 10, 60, 80 }, { 32, 10, 60, 80 }, { 64, 10, 60, 80 }, { 160, 10, 60, 80 } }, 0, -1, 384, 12, true },
        { "no notes", {}, 0, -1, 384, 16, false },
        { "marker says triplet", { { 0, 10, 60, 80 } }, 0, 1, 384, 12, true },
        { "marker says straight", { { 32, 10, 60, 80 }, { 64, 10, 60, 80 } }, 0, 0, 384, 16, false },
        { "length gives the count", {}, 0, 0, 192, 8, false },
        { "no length counts as a bar", {}, 0, 0, 0, 16, false },
        { "long region limited to 16", {}, 0, 0, 768, 16, false },
        { "count from the marker", {}, 24, 0, 192, 16, false },
        { "count from the marker, low", {}, 3, 0, 384, 3, false },
    };
    for (const auto& c : cases)
    {
        const auto r = import (c.notes, c.stepCount, c.triplet, c.lengthTicks);
        EXPECT_EQ (r.pattern.stepCount, c.expectedCount) << c.what;
        EXPECT_EQ (r.pattern.triplet, c.expectedTriplet) << c.what;
    }
}

TEST (NoteImport, KeepsTheBaseLocationAndUnusedEntries)
{
    Pattern base;
    base.location = zarn::domain::Location { 3, 15 };
    base.steps[15].pitch = 77;
    base.steps[15].accent = true;

    // The single note takes entry 0, stored as 40 - 12 = 28. Entry 15 is unused and keeps even a
    // pitch of 77, which no import would write.
    const auto r = notesToPattern ({ { 0, 10, 40, 80 } }, tpq, 384, base, 0, 0);
    EXPECT_EQ (r.pattern.location, base.location);
    EXPECT_EQ (r.pattern.steps[15].pitch, 77);
    EXPECT_TRUE (r.pattern.steps[15].accent);
    EXPECT_EQ (r.pattern.steps[0].pitch, 28);
}

TEST (NoteImport, AFewTicksAQuarterDoNotBreakTheGrid)
{
    // With 1 to 3 ticks a quarter a step is a fraction of a tick.
    for (int ticks = 0; ticks <= 3; ++ticks)
    {
        // Zero ticks a quarter is handled as one, so the notes are laid out with the same value
        // the import ends up using.
        const int q = std::max (ticks, 1);
        const auto r = notesToPattern ({ { 0, q, 40, 80 }, { q, q, 41, 80 }, { 3 * q, 1, 42, 80 } }, ticks, 4 * q, Pattern {}, 0, 0);
        std::vector<std::string> expected { "N28", "T", "T", "T", "N29", "T", "T", "T", "R", "R", "R", "R", "N30" };
        // The last note is one tick long: 4 steps at one tick a quarter, 2 at two, and 1.33
        // rounded to 1 at three. It starts at step 12, so ties fill the steps below 12 plus that
        // number.
        const auto lastCovers = std::lround (4.0 / q); // one tick in steps
        while (expected.size() < 16)
            expected.push_back ((long) expected.size() < 12 + lastCovers ? "T" : "R");
        EXPECT_EQ (shape (r.pattern), expected) << ticks;
        EXPECT_EQ (r.pattern.stepCount, 16) << ticks;
    }

    // A note far longer than the region, at one and two ticks a quarter, is
    // billions of steps long: it still ties on to step 16.
    for (int ticks : { 1, 2 })
    {
        // The length comes to about 8.6 and 4.3 billion steps, more than a 32-bit int holds, so it
        // has to be limited before it is turned into one.
        const auto r = notesToPattern ({ { 0, std::numeric_limits<std::int32_t>::max(), 40, 80 } }, ticks, 0, Pattern {}, 0, 0);
        std::vector<std::string> expected (16, "T");
        expected[0] = "N28";
        EXPECT_EQ (shape (r.pattern), expected) << ticks;
    }
}

TEST (NoteImport, NoteNames)
{
    // The octave is the MIDI number divided by 12, minus 1: 127 / 12 is 10 with 7 left over,
    // giving G9. Black keys are written as sharps.
    const std::vector<std::pair<int, std::string>> cases { { 60, "C4" }, { 61, "C#4" }, { 0, "C-1" }, { 11, "B-1" }, { 127, "G9" }, { 84, "C6" } };
    for (const auto& [n, text] : cases)
        EXPECT_EQ (noteText (n), text);
}
