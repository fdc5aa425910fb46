/*
 * Checks how selected notes are rotated along the steps and what travels with them. A selection is
 * a bit set of steps; it is first reduced to the notes whose first step is in it, then a wrap
 * length is chosen, and the notes are put down again modulo that length. The result holds the new
 * pattern, octave bands, locks and selection, so the cases compare these parts together. The carry
 * flag decides whether accents, slides and locks move with the notes or stay on their steps.
 */
#include "core/domain/NoteShift.h"

#include "PatternText.h"

#include <gtest/gtest.h>

#include <climits>

using namespace zarn::domain;
using kelvane::test::patternFrom;
using kelvane::test::stepsOf;
using kelvane::test::textOf;

namespace
{
ShiftResult shift (const Pattern& p, StepSet selected, int steps, bool carry = false, Bands bands = unsetBands(),
                   StepLocks locks = {})
{
    return shiftNotes (p, bands, locks, 0, selected, steps, carry);
}
} // namespace

TEST (NoteShift, WrapLengthIsTheStepCountUnlessASelectedNoteEndsBeyondIt)
{
    // Step 7 holds 30, step 8 holds 31 with its tie on 9, and step 10 holds 32. Selecting step 8
    // reaches past the count of 8, so the wrap length grows to the full 16.
    const auto p = patternFrom (". . . . . . . 30 31 - 32", 8);
    EXPECT_EQ (shiftWrapLength (p, stepsOf ({ 7 })), 8);
    EXPECT_EQ (shiftWrapLength (p, stepsOf ({ 8 })), 16);
    EXPECT_EQ (shiftWrapLength (p, 0), 8);
    EXPECT_EQ (shiftWrapLength (p, stepsOf ({ 9 })), 8); // a tie does not select its note

    auto zero = p;
    // A step count of 0 gives a length of 1, which keeps the length usable as a divisor.
    zero.stepCount = 0;
    EXPECT_EQ (shiftWrapLength (zero, 0), 1);
}

TEST (NoteShift, SelectedSpansAreNotesSelectedByTheirFirstStep)
{
    // The tie on step 3 follows a rest and opens a span of its own. Selecting it yields nothing,
    // and neither does a note's tail (step 1) or a rest (step 2).
    const auto spans = noteSpans (patternFrom ("30 - . - 31 32"));
    EXPECT_EQ (selectedSpans (spans, stepsOf ({ 0, 3, 5 })),
               (std::vector<NoteSpan> { { 0, 1, 30, false }, { 5, 5, 32, false } }));
    EXPECT_TRUE (selectedSpans (spans, stepsOf ({ 1, 2 })).empty());
}

TEST (NoteShift, MovesRotateWithinTheWrapLength)
{
    struct Case
    {
        const char* what;
        const char* before;
        int stepCount;
        StepSet selected;
        int steps;
        const char* after;
        StepSet selection;
    };
    // The target is (step + steps) modulo the wrap length. INT_MIN modulo 7, rounded down, is 5,
    // so step 0 goes to 5 without the sum overflowing. A note of three steps moved from 13 to 15
    // keeps just the part before the wrap point. When 30 lands on step 4, inside the note 40 on
    // steps 3 to 5, that whole note becomes rests, as its remaining ties would otherwise have a
    // different meaning.
    const Case cases[] = {
        { "step 15 wraps to 0", ". . . . . . . . . . . . . . . 30", 16, stepsOf ({ 15 }), 1, "30", stepsOf ({ 0 }) },
        { "within the step count", ". . . . . . . 30 99", 8, stepsOf ({ 7 }), 1, "30 . . . . . . . 99", stepsOf ({ 0 }) },
        { "a note beyond the count wraps within 16", ". . . . . . . . 30", 8, stepsOf ({ 8 }), 1,
          ". . . . . . . . . 30", stepsOf ({ 9 }) },
        { "left", "30", 16, stepsOf ({ 0 }), -1, ". . . . . . . . . . . . . . . 30", stepsOf ({ 15 }) },
        { "a whole turn", "30 - 31", 16, stepsOf ({ 0 }), 32, "30 - 31", stepsOf ({ 0 }) },
        { "any number of steps", "30", 7, stepsOf ({ 0 }), INT_MIN, ". . . . . 30", stepsOf ({ 5 }) },
        { "a note crossing the wrap point is cut", ". . . . . . . . . . . . . 30 - -", 16, stepsOf ({ 13 }), 2,
          ". . . . . . . . . . . . . . . 30", stepsOf ({ 15 }) },
        { "rests between the notes move too", "30 . 31 40", 16, stepsOf ({ 0, 2 }), 1, ". 30 . 31", stepsOf ({ 1, 3 }) },
        { "an unselected note that is hit goes whole", "30 . . 40 - -", 16, stepsOf ({ 0 }), 4, ". . . . 30",
          stepsOf ({ 4 }) },
        { "a tie-opened span is not moved", ". - 30", 16, stepsOf ({ 1, 2 }), 1, ". - . 30", stepsOf ({ 3 }) },
    };
    for (const auto& c : cases)
    {
        const auto r = shift (patternFrom (c.before, c.stepCount), c.selected, c.steps);
        EXPECT_EQ (textOf (r.pattern), c.after) << c.what;
        EXPECT_EQ (r.selection, c.selection) << c.what;
        EXPECT_EQ (r.pattern.stepCount, c.stepCount) << c.what;
    }
}

TEST (NoteShift, NothingSelectedGivesTheInputBack)
{
    auto bands = unsetBands();
    bands[3] = 1;
    const StepLocks locks { 1, 2, 3, 4, 5 };
    const auto p = patternFrom ("30 - 40");

    // The second selection names a tie and a rest, so it counts as empty too: the result must
    // match the input in every part and report selection 0, even with carry on and a shift of 3.
    for (StepSet selected : { StepSet (0), stepsOf ({ 1, 5 }) })
    {
        const auto r = shift (p, selected, 3, true, bands, locks);
        EXPECT_EQ (r, (ShiftResult { p, bands, locks, 0 }));
    }
}

TEST (NoteShift, WithoutCarryAccentsAndLocksStayOnTheSteps)
{
    StepLocks locks;
    locks.lockStep (0, true);
    // 30 replaces 40 on step 2 and takes over the slide that was there. Its own accent stays
    // behind on step 0, which is now a rest, so the text no longer shows it.
    const auto r = shift (patternFrom ("30a . 40s"), stepsOf ({ 0 }), 2, false, unsetBands(), locks);
    EXPECT_EQ (textOf (r.pattern), ". . 30s");
    EXPECT_EQ (r.locks, locks);
}

TEST (NoteShift, CarryTakesAccentsLocksAndRestBandsAlong)
{
    StepLocks locks;
    locks.lockStep (0, true);
    locks.accent = (StepSet) (locks.accent | stepsOf ({ 2 }));
    auto bands = unsetBands();
    bands[1] = 0; // stored on the rest between the notes

    // By two steps, 30 goes from 0 to 2 and 40 from 2 to 4. The rest between them goes from 1 to 3
    // and wipes out the unselected 45.
    const auto r = shift (patternFrom ("30a . 40s 45"), stepsOf ({ 0, 2 }), 2, true, bands, locks);
    EXPECT_EQ (textOf (r.pattern), ". . 30a . 40s");
    EXPECT_EQ (r.selection, stepsOf ({ 2, 4 }));

    // Step 0 was left: unlocked. Each lock moved with its note.
    EXPECT_EQ (r.locks.note, stepsOf ({ 2 }));
    EXPECT_EQ (r.locks.accent, stepsOf ({ 2, 4 }));
    EXPECT_EQ (r.locks.octave, stepsOf ({ 2 }));

    EXPECT_EQ (r.octaves[3], 0); // the rest's stored band travelled from 1 to 3
    EXPECT_EQ (r.octaves[1], 0); // and stays where nothing landed
    EXPECT_EQ (r.octaves[2], 2); // 30 sits in band 2
    EXPECT_EQ (r.octaves[4], 3); // 40 sits in band 3
}

TEST (NoteShift, MovedNotesKeepTheirBandOnEveryStep)
{
    auto bands = unsetBands();
    bands[0] = 1; // 24 - 12 = 12: still band 1
    bands[7] = 4;
    // The note and its tie land on steps 5 and 6, and both get the band in effect at the start, 1,
    // rather than the band 2 that 24 would have by itself. This holds without carry as well.
    const auto r = shift (patternFrom ("24 - ."), stepsOf ({ 0 }), 5, false, bands);
    EXPECT_EQ (textOf (r.pattern), ". . . . . 24 -");
    EXPECT_EQ (r.octaves[5], 1);
    EXPECT_EQ (r.octaves[6], 1);
    EXPECT_EQ (r.octaves[0], 1); // nothing landed there
    EXPECT_EQ (r.octaves[7], 4);
}
