/*
 * Runs edits on a 16-step pattern and checks both what each edit changes and when it must do
 * nothing. Cases are table rows: a pattern is parsed from a short text, a lambda applies the edit,
 * and the result is turned back into text or compared whole with the input. In the text a number
 * is a pitch, a and s after it mark accent and slide, - is a tie and . is a rest; rests at the end
 * of a result are left out. Steps are counted from 0, so 15 is the last and 16 is out of range.
 */
#include "core/domain/Editing.h"

#include "PatternText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zarn::domain;
using kelvane::test::patternFrom;
using kelvane::test::stepsOf;
using kelvane::test::textOf;

namespace
{
// One table row. The texts are plain pointers, which is enough for string literals because they
// live as long as the program.
struct EditCase
{
    const char* what;
    const char* before;
    std::function<Pattern (Pattern)> edit;
    const char* after;
};

void expectEdits (const std::vector<EditCase>& cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label shows
    // which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.edit (patternFrom (c.before))), c.after) << c.what;
}

/** For the cases that must hand back the input untouched, note memory and all. */
void expectUnchanged (const std::vector<std::pair<const char*, std::function<Pattern (Pattern)>>>& cases,
                      const Pattern& input)
{
    // The edit takes its pattern by value, so it works on a copy and the comparison is with the
    // real input for each row.
    for (const auto& [what, edit] : cases)
        EXPECT_EQ (edit (input), input) << what;
}
} // namespace

TEST (NoteEditing, PaintNote)
{
    // Painting writes a note one step long. On "30 - -" at step 1 the first note is cut to one
    // step, and the tie at step 2, which would otherwise lengthen the new note, becomes a rest.
    // Painting a rest must also leave the following note its own accent, hence the 31a.
    expectEdits ({
        { "first step of a long note", "30 - -", [] (Pattern p) { return paintNote (p, 0, 40); }, "40" },
        { "second step of a long note", "30 - -", [] (Pattern p) { return paintNote (p, 1, 40); }, "30 40" },
        { "keeps the accent of the entry", "30as 31", [] (Pattern p) { return paintNote (p, 0, 40); }, "40as 31" },
        { "on a rest no accent", ". 31a", [] (Pattern p) { return paintNote (p, 0, 40); }, "40 31a" },
        { "last step", "30", [] (Pattern p) { return paintNote (p, 15, 20); }, "30 . . . . . . . . . . . . . . 20" },
    });
    expectUnchanged ({ { "step 16", [] (Pattern p) { return paintNote (p, 16, 1); } },
                       { "step -1", [] (Pattern p) { return paintNote (p, -1, 1); } } },
                     patternFrom ("30 - 40"));
}

TEST (NoteEditing, RepitchAt)
{
    // Any step of a note selects the whole note, so step 1 of "30a - -" changes the pitch at step
    // 0 and keeps the length. Ties that follow a rest have no note to repitch; there the call acts
    // like painting, and the tie after the painted step goes too.
    expectEdits ({
        { "whole note in place", "30a - -", [] (Pattern p) { return repitchAt (p, 1, 40); }, "40a - -" },
        { "on a rest paints", "30 . 31", [] (Pattern p) { return repitchAt (p, 1, 40); }, "30 40 31" },
        { "on a tie-opened span paints", ". - -", [] (Pattern p) { return repitchAt (p, 1, 40); }, ". 40" },
    });

    // Step 1 is a tie of the note 30, so asking for 30 there changes nothing. Two notes use two
    // entries, which leaves entry 9 spare.
    auto same = patternFrom ("30 - 31");
    same.steps[9].pitch = 99; // the input itself comes back, spare entries included
    expectUnchanged ({ { "same pitch", [] (Pattern p) { return repitchAt (p, 1, 30); } },
                       { "step 16", [] (Pattern p) { return repitchAt (p, 16, 1); } } },
                     same);
}

TEST (NoteEditing, MoveNote)
{
    // The arguments are the start step, the target step and the new pitch. Accent and slide belong
    // to the target, not to the moving note, while the length travels with it. A three-step note
    // moved to step 14 has room for steps 14 and 15, so one tie is lost. When a one-step note
    // lands on the start of "40 -", the old tie at step 4 must go, or it would lengthen the moved
    // note.
    expectEdits ({
        { "onto a plain rest loses the accent", "30a", [] (Pattern p) { return moveNote (p, 0, 4, 30); }, ". . . . 30" },
        { "onto a note takes its accent and slide", "30a . . . 40s",
          [] (Pattern p) { return moveNote (p, 0, 4, 30); }, ". . . . 30s" },
        { "onto itself keeps the accent", "30a", [] (Pattern p) { return moveNote (p, 0, 0, 40); }, "40a" },
        { "cut at the end", "30 - -", [] (Pattern p) { return moveNote (p, 0, 14, 30); },
          ". . . . . . . . . . . . . . 30 -" },
        { "keeps its length", "30 - -", [] (Pattern p) { return moveNote (p, 0, 5, 33); }, ". . . . . 33 - -" },
        { "a tail it ends before is cut", "30 . . 40 -", [] (Pattern p) { return moveNote (p, 0, 3, 30); },
          ". . . 30" },
        { "overwrites what it covers", "30 - . 40 41", [] (Pattern p) { return moveNote (p, 0, 3, 20); },
          ". . . 20 -" },
        { "left over itself", ". . 30 - -", [] (Pattern p) { return moveNote (p, 2, 1, 30); }, ". 30 - -" },
    });
    // Step 1 is a tie, so a move has to name the step where the note begins. A target outside 0 to
    // 15 is refused, not limited.
    expectUnchanged ({ { "no span starts there", [] (Pattern p) { return moveNote (p, 1, 4, 30); } },
                       { "from a rest", [] (Pattern p) { return moveNote (p, 5, 4, 30); } },
                       { "to 16", [] (Pattern p) { return moveNote (p, 0, 16, 30); } },
                       { "to -1", [] (Pattern p) { return moveNote (p, 0, -1, 30); } } },
                     patternFrom ("30 - 40"));
}

TEST (NoteEditing, ResizeAndDelete)
{
    // The last argument is the final step the note covers, not a length: from 0 to 2 gives "30 -
    // -". An end before the start leaves one step, and an end of 20 is limited to 15. Shrinking
    // turns the released ties into rests, and later notes stay on their steps.
    expectEdits ({
        { "shorter than one step", ". . 30 - 40", [] (Pattern p) { return resizeNote (p, 2, 1); }, ". . 30 . 40" },
        { "beyond the end swallows what follows", ". . 30 - 40 . 50a",
          [] (Pattern p) { return resizeNote (p, 2, 20); }, ". . 30 - - - - - - - - - - - - -" },
        { "longer over a rest", "30 . . 40", [] (Pattern p) { return resizeNote (p, 0, 2); }, "30 - - 40" },
        { "a tie-opened span too", ". - - 40", [] (Pattern p) { return resizeNote (p, 1, 1); }, ". - . 40" },
        { "delete", "30 - - 40", [] (Pattern p) { return deleteNote (p, 0); }, ". . . 40" },
    });
    // Both calls need the first step of a span. Step 1 is inside the note and step 4 is a rest, so
    // neither is accepted.
    expectUnchanged ({ { "resize from a tie", [] (Pattern p) { return resizeNote (p, 1, 5); } },
                       { "delete from a tie", [] (Pattern p) { return deleteNote (p, 1); } },
                       { "delete a rest", [] (Pattern p) { return deleteNote (p, 4); } } },
                     patternFrom ("30 - - 40"));
}

TEST (NoteEditing, SetTie)
{
    // Untying starts a new note with the pitch that was sounding, without its accent or slide.
    // With no note before it there is no pitch to take, so 24 is used, which is C2 when C0 is 0.
    expectEdits ({
        { "tie frees the entry", "30 31 32a", [] (Pattern p) { return setTie (p, 1, true); }, "30 - 32a" },
        { "tie a rest after a note", "30 .", [] (Pattern p) { return setTie (p, 1, true); }, "30 -" },
        { "untie after a plain rest gives C2", ". -", [] (Pattern p) { return setTie (p, 1, false); }, ". 24" },
        { "untie takes the pitch, not the accent", "30as - 31",
          [] (Pattern p) { return setTie (p, 1, false); }, "30as 30 31" },
        { "untie the second of two ties", "30 - -", [] (Pattern p) { return setTie (p, 2, false); }, "30 - 30" },
    });
    // A tie needs a note or a tie on the step before it. Step 0 has no such step, and step 4
    // follows the rest at step 3. Untying has an effect on ties alone.
    expectUnchanged ({ { "tie step 0", [] (Pattern p) { return setTie (p, 0, true); } },
                       { "tie after a rest", [] (Pattern p) { return setTie (p, 4, true); } },
                       { "tie a tie", [] (Pattern p) { return setTie (p, 1, true); } },
                       { "untie a note", [] (Pattern p) { return setTie (p, 0, false); } },
                       { "untie a rest", [] (Pattern p) { return setTie (p, 3, false); } },
                       { "step 16", [] (Pattern p) { return setTie (p, 16, true); } } },
                     patternFrom ("30 - 40 . 41"));

    // The freed entry goes to the next note; the spare tail stays.
    const auto tied = setTie (patternFrom ("30 31 32a"), 1, true);
    // Entries are stored one per note, not one per step. Removing 31 moves 32a from entry 2 to
    // entry 1, accent included, and entry 2 keeps its old content, so 32 is found twice.
    EXPECT_EQ (tied.steps[1].pitch, 32);
    EXPECT_TRUE (tied.steps[1].accent);
    EXPECT_EQ (tied.steps[2].pitch, 32);
}

TEST (NoteEditing, SplitNoteAt)
{
    // Each step of the note becomes a note of its own, and the pitch given goes to the chosen step
    // alone. The accent stays on the first one: "30a - - -" split at step 2 gives 30a 30 40 30.
    expectEdits ({
        { "four notes, the chosen one repitched", "30a - - -",
          [] (Pattern p) { return splitNoteAt (p, 2, 40); }, "30a 30 40 30" },
        { "same pitch leaves one-step notes", "30 - 41", [] (Pattern p) { return splitNoteAt (p, 1, 30); }, "30 30 41" },
        { "at the first step", "30 - -", [] (Pattern p) { return splitNoteAt (p, 0, 20); }, "20 30 30" },
    });
    // Step 5 lies in a run of ties that follows a rest, so there is no note to split.
    expectUnchanged ({ { "a rest", [] (Pattern p) { return splitNoteAt (p, 3, 40); } },
                       { "a tie-opened span", [] (Pattern p) { return splitNoteAt (p, 5, 40); } } },
                     patternFrom ("30 - - . - -"));
}

TEST (NoteEditing, TransposeNotes)
{
    // Pitches stay within 0 to 48, and the amount is limited once for the whole selection so that
    // intervals survive: 40 can rise by 8, so 30 also rises by 8 and not by 12. A stored pitch is
    // cut to its low seven bits first: 140 becomes 12, then 13.
    expectEdits ({
        { "limited at the top", "30 . 40", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 0, 2 }), 12); },
          "38 . 48" },
        { "limited at the bottom", "10a", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 0 }), -50); }, "0a" },
        { "raw pitch loses its top bit", "140", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 0 }), 1); },
          "13" },
        { "unselected notes stay", "30 31 - 32", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 1, 2 }), -2); },
          "30 29 - 32" },
    });
    // Steps 1 and 2 are a tie and a rest, so selecting them selects no note; the tie does not
    // stand for the note at step 0.
    expectUnchanged ({ { "no note selected", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 1, 2 }), 3); } },
                       { "nothing selected", [] (Pattern p) { return transposeNotes (p, 0, 3); } },
                       { "amount limited to 0", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 3 }), 5); } },
                       { "zero", [] (Pattern p) { return transposeNotes (p, stepsOf ({ 0 }), 0); } } },
                     patternFrom ("30 - . 48"));
}

TEST (NoteEditing, TransposeNotesByDegree)
{
    // Bits 0, 2, 4, 5, 7, 9 and 11 of the mask are set, the semitones of C major. The lambdas hold
    // this by reference, which works because the helpers call them before returning.
    const Scale cMajor { 0, 0xAB5 };
    // A move goes to the nearest scale note in the given direction, so its size varies: 4 rises by
    // one to 5 but falls by two to 2. An off-scale 30 going down lands on 29.
    expectEdits ({
        { "B3 up", "47", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), cMajor, 1); }, "48" },
        { "E0 up", "4", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), cMajor, 1); }, "5" },
        { "E0 down", "4", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), cMajor, -1); }, "2" },
        { "off-scale note to the next", "30s 1",
          [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0, 1 }), cMajor, -1); }, "29s 0" },
        { "D minor", "0", [] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), Scale { 2, 0x5AD }, 1); },
          "2" },
    });
    // Unlike the semitone transpose, nothing is limited here: if one selected note has no scale
    // note left within 0 to 48, none moves. With steps 0 and 3 selected, 30 could rise but 48
    // cannot, so both stay.
    expectUnchanged (
        { { "C4 up", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 3 }), cMajor, 1); } },
          { "all or nothing", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0, 3 }), cMajor, 1); } },
          { "C0 down", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 2 }), cMajor, -1); } },
          { "empty scale", [] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), Scale {}, 1); } },
          { "no direction", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 0 }), cMajor, 0); } },
          { "only a tie", [&] (Pattern p) { return transposeNotesByDegree (p, stepsOf ({ 1 }), cMajor, 1); } } },
        patternFrom ("30 - 0 48"));
}
