/*
 * Runs tables of short cases through stepRecord and overdubHold, which write a played note into a
 * pattern and stretch it. Patterns are built with patternFrom and read back with textOf: a number
 * is a pitch, "-" a tie, "." a rest, and "a" and "s" mark accent and slide. Trailing rests are
 * left out of the text, so "30" still stands for a full pattern.
 */
#include "core/domain/NoteRecording.h"

#include "PatternText.h"

#include <gtest/gtest.h>

using namespace zarn::domain;
using kelvane::test::patternFrom;
using kelvane::test::textOf;

TEST (NoteRecording, StepRecordFoldsTheNoteAndSetsTheAccentFromVelocity)
{
    struct Case
    {
        const char* before;
        int step, note, velocity;
        const char* after;
    };
    // The pitch is the note folded by octaves into 12 to 60, less 12: 127 becomes 55 and gives 43.
    // Recording on a note's first step drops its ties, and a step outside 0 to 15 goes to the
    // nearer end, so 20 lands on 15.
    const Case cases[] = {
        { "", 0, 36, 64, "24" },
        { "", 0, 72, 64, "48" },        // folded down to 60
        { "", 0, 127, 64, "43" },
        { "", 0, 5, 64, "5" },          // folded up to 17
        { "", 0, -1, 64, "11" },
        { "", 0, 40, 99, "28" },
        { "", 0, 40, 100, "28a" },
        { "30as", 0, 40, 10, "28s" },   // the slide stays, the accent follows the velocity
        { "30 - -", 0, 40, 64, "28" },
        { "30 - -", 1, 40, 64, "30 28" },
        { "30", 20, 40, 64, "30 . . . . . . . . . . . . . . 28" },
        { "30", -4, 41, 64, "29" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (stepRecord (patternFrom (c.before), c.step, c.note, c.velocity)), c.after)
            << c.before << " step " << c.step << " note " << c.note;
}

TEST (NoteRecording, OverdubHoldStretchesWithinTheStepCount)
{
    struct Case
    {
        const char* before;
        int stepCount, first, last;
        bool slide;
        const char* after;
    };
    const Case cases[] = {
        { "30", 8, 0, 20, false, "30 - - - - - - -" },
        { "30 . . 31", 16, 0, 2, false, "30 - - 31" },
        { "30", 16, 0, 0, true, "30s" },
        { "30", 16, 0, -3, false, "30" },
        { ". . . . . . . . . 30", 8, 9, 12, false, ". . . . . . . . . 30" }, // beyond the count: stays one step
        { "30 - - -", 16, 0, 1, false, "30 -" },                          // as long as the key was held
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (overdubHold (patternFrom (c.before, c.stepCount), c.first, c.last, c.slide)), c.after)
            << c.before << " " << c.first << "-" << c.last;

    // A hold that does not begin on a note's own first step returns the pattern unchanged, even
    // when a slide is asked for.
    const auto p = patternFrom ("30 - . - -");
    for (int first : { 1, 2, 3 }) // a tie, a rest, a span opened by a tie
        EXPECT_EQ (overdubHold (p, first, 5, true), p) << first;
}
