/*
 * Checks the pattern model: how 16 stored records turn into what is heard, and back. played()
 * walks the steps and hands stored entries to the notes in order, noteSpans() joins notes with
 * their ties, and packPlayed() writes an edited list back into a pattern. Bands, mutes, clearing
 * and range counts build on the same reading of the steps. The rest covers scales, note names,
 * validation, step locks and the rounding division that negative pitches need.
 */
#include "core/domain/Pattern.h"

#include "PatternText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

using namespace zarn::domain;
using kelvane::test::patternFrom;
using kelvane::test::stepsOf;
using kelvane::test::textOf;

namespace
{
/** Entries 0-15 hold pitches 10-25, so which entry a step took is visible. */
Pattern numberedEntries()
{
    Pattern p;
    for (int k = 0; k < 16; ++k)
        p.steps[(size_t) k].pitch = (u8) (10 + k);
    return p;
}
} // namespace

TEST (PatternModel, DefaultPatternPlaysSixteenNotesOfC0)
{
    // A default record has no rest or tie flag, so every step is a note and step k takes entry k.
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

TEST (PatternModel, NotesTakeEntriesInStepOrderAndTiesAndRestsTakeNone)
{
    // One record serves two purposes: its tie and rest flags belong to the step with that index,
    // while its pitch, accent and slide belong to the entry with that index. So the slide set on
    // record 1 is not heard on step 1, which is a tie, but on step 2, the second note. With two
    // steps taking no entry, step 15 gets entry 13.
    auto p = numberedEntries();
    p.steps[0].accent = true;
    p.steps[1].slide = true;
    p.steps[1].tie = true;  // step 1: tie
    p.steps[3].rest = true; // step 3: rest

    const auto pl = played (p);
    EXPECT_EQ (pl[0], (Played { Played::note, 0, 10, true, false }));
    EXPECT_EQ (pl[1], (Played { Played::tie, -1, 0, false, false }));
    // Step 2 takes entry 1, with the slide that belongs to that entry.
    EXPECT_EQ (pl[2], (Played { Played::note, 1, 11, false, true }));
    EXPECT_EQ (pl[3], (Played { Played::rest, -1, 0, false, false }));
    EXPECT_EQ (pl[4].noteIndex, 2);
    EXPECT_EQ (pl[15].noteIndex, 13);
}

TEST (PatternModel, TieAndRestBothSetIsARestThatTakesNoEntry)
{
    // Rest wins when both flags are set. The step uses up no entry, so the note on step 2 gets
    // entry 1, pitch 11.
    auto p = numberedEntries();
    p.steps[1].tie = true;
    p.steps[1].rest = true;

    const auto pl = played (p);
    EXPECT_EQ (pl[1].kind, Played::rest);
    EXPECT_EQ (pl[1].noteIndex, -1);
    EXPECT_EQ (pl[2].noteIndex, 1);
    EXPECT_EQ (pl[2].pitch, 11);

    // Re-packing what it plays keeps the record exactly as read.
    EXPECT_EQ (packPlayed (p, pl), p);

    // Clearing leaves its flags alone: the unit's bytes survive a round trip.
    const auto cleared = clearPattern (p);
    // Only a step without the rest flag is rewritten: step 2 becomes a plain rest, while step 1
    // keeps both flags.
    EXPECT_TRUE (cleared.steps[1].tie);
    EXPECT_TRUE (cleared.steps[1].rest);
    EXPECT_FALSE (cleared.steps[2].tie);
    EXPECT_TRUE (cleared.steps[2].rest);
}

TEST (PatternModel, ChangingATieAndRestStepWritesPlainFlags)
{
    auto p = numberedEntries();
    p.steps[1].tie = true;
    p.steps[1].rest = true;

    // Made a note, it inserts its entry at its place: later notes move up.
    auto w = played (p);
    // The index of -1 does no harm, because packing numbers the notes afresh in step order. The
    // entries become 10, 40, 11 and so on, and with a note on each step the entry and step numbers
    // agree again.
    w[1] = { Played::note, -1, 40, true, false };
    const auto q = packPlayed (p, w);
    EXPECT_FALSE (q.steps[1].tie);
    EXPECT_FALSE (q.steps[1].rest);
    EXPECT_EQ (q.steps[1].pitch, 40);
    EXPECT_TRUE (q.steps[1].accent);
    EXPECT_EQ (q.steps[2].pitch, 11);
    EXPECT_EQ (played (q)[2].pitch, 11);
}

TEST (PatternModel, TieSpansFindTheirPitchOrFallBackToC2)
{
    // With no note before them, the ties form one span over the whole pattern. The span's last
    // field marks that a tie opened it, and its pitch is the fallback, 24.
    Pattern allTies;
    for (auto& s : allTies.steps)
        s.tie = true;
    ASSERT_EQ (noteSpans (allTies).size(), 1u);
    EXPECT_EQ (noteSpans (allTies)[0], (NoteSpan { 0, 15, 24, true }));
    for (const auto& r : played (allTies))
        EXPECT_NE (r.kind, Played::note);

    // The rest on step 1 ends the note, so the ties after it do not continue 30 but open a span at
    // 24.
    EXPECT_EQ (noteSpans (patternFrom ("30 . - -")),
               (std::vector<NoteSpan> { { 0, 0, 30, false }, { 2, 3, 24, true } }));

    // After a tie+rest step (which holds no entry) a tie is opened at C2 too.
    auto p = numberedEntries();
    p.steps[1].tie = true;
    p.steps[1].rest = true;
    p.steps[2].tie = true;
    // Step 1 counts as a rest, so the tie on step 2 has no note to extend.
    const auto spans = noteSpans (p);
    ASSERT_GE (spans.size(), 2u);
    EXPECT_EQ (spans[0], (NoteSpan { 0, 0, 10, false }));
    EXPECT_EQ (spans[1], (NoteSpan { 2, 2, 24, true }));

    // A tie right after a note extends it even past the step count.
    EXPECT_EQ (noteSpans (patternFrom ("30 - -", 2)), (std::vector<NoteSpan> { { 0, 2, 30, false } }));
}

TEST (PatternModel, RepackingUnchangedKeepsSpareEntries)
{
    // Steps 5, 6 and 9 take no entry, which leaves entries 13 to 15 unused. They must come back as
    // they were, or merely opening and saving a pattern would alter it. The step count of 7 does
    // not matter, as entries are handed out over all 16 steps.
    auto p = numberedEntries();
    p.steps[5].rest = true;
    p.steps[6].tie = true;
    p.steps[9].tie = true;
    p.steps[9].rest = true;
    p.steps[14].accent = true; // entry 14 is spare: only 13 steps take one
    p.stepCount = 7;
    p.location = Location { 2, 11 };

    EXPECT_EQ (packPlayed (p, played (p)), p);
}

TEST (PatternModel, RestingStepZeroMovesEntriesDown)
{
    auto p = numberedEntries();
    p.steps[3].accent = true;
    p.steps[3].slide = true;

    auto w = played (p);
    // Changing the kind is enough; the pitch and index left in the step are ignored. Fifteen notes
    // remain, so entries 1 to 15 move to 0 to 14 and entry 15 is not written.
    w[0].kind = Played::rest;
    const auto q = packPlayed (p, w);

    EXPECT_TRUE (q.steps[0].rest);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ (q.steps[(size_t) k].pitch, 11 + k) << "entry " << k;
    EXPECT_EQ (q.steps[15].pitch, 25); // the last entry is now held twice
    // Accent and slide belong to the note and move down with it.
    EXPECT_TRUE (q.steps[2].accent && q.steps[2].slide);
    EXPECT_FALSE (q.steps[3].accent || q.steps[3].slide);
    EXPECT_EQ (played (q)[3].pitch, 13);
    EXPECT_TRUE (played (q)[3].accent);
}

TEST (PatternModel, ValidationErrorNamesTheFirstProblem)
{
    struct Case
    {
        int stepCount;
        std::optional<Location> location;
        std::string expected;
    };
    // Locations are stored from 0 but reported from 1, so group 4 is named as 5. The checks run in
    // the order step count, group, pattern number, and the last case breaks all three to show that
    // the first one is reported.
    const Case cases[] = {
        { 16, std::nullopt, "" },
        { 1, Location { 3, 15 }, "" },
        { 0, std::nullopt, "Step count is 0; it must be 1 to 16." },
        { -3, std::nullopt, "Step count is -3; it must be 1 to 16." },
        { 16, Location { 4, 0 }, "Group is 5; it must be 1 to 4." },
        { 16, Location { -1, 0 }, "Group is 0; it must be 1 to 4." },
        { 16, Location { 0, 16 }, "Pattern number is 17; it must be 1 to 16." },
        { 17, Location { 9, 99 }, "Step count is 17; it must be 1 to 16." },
    };
    for (const auto& c : cases)
    {
        Pattern p;
        p.stepCount = c.stepCount;
        p.location = c.location;
        p.steps[0].pitch = 255; // pitches are never refused
        EXPECT_EQ (validationError (p), c.expected) << "step count " << c.stepCount;
    }
}

TEST (PatternModel, EqualityCountsLocationAndSpareEntries)
{
    Pattern a, b;
    EXPECT_EQ (a, b);

    b.location = Location { 0, 0 };
    EXPECT_NE (a, b);
    a.location = Location { 0, 0 };
    EXPECT_EQ (a, b);

    // Two notes use entries 0 and 1, so changing entry 10 alters nothing that is heard, yet the
    // patterns must still count as different.
    auto c = patternFrom ("30 40");
    auto d = c;
    d.steps[10].pitch = 7; // a spare entry
    EXPECT_EQ (played (c), played (d));
    EXPECT_NE (c, d);
}

TEST (PatternModel, SnapFindsTheNearestScalePitchPreferringTheHigher)
{
    // Bit n of a mask stands for n semitones above the root: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and
    // 11.
    const Scale cMajor { 0, 0xAB5 };
    const Scale dMinorPentatonic { 2, 0x4A9 };
    struct Case
    {
        Scale scale;
        int pitch, highest, expected;
    };
    // Pitch 3 is 1 semitone above D, outside the scale; 2 is one away and 5 is two away, so 2
    // wins. A mask with bits only above 11, such as 0xF000, counts as empty, and the pitch is
    // returned as given.
    const Case cases[] = {
        { cMajor, 1, 48, 2 },   // 0 and 2 equally near: the higher
        { cMajor, 4, 48, 4 },
        { cMajor, 49, 48, 48 }, // above the highest allowed
        { cMajor, 6, 48, 7 },
        { cMajor, 0, 0, 0 },
        { dMinorPentatonic, 0, 48, 0 }, // C is the minor seventh of D
        { dMinorPentatonic, 3, 48, 2 },
        { Scale { 5, 0 }, 13, 48, 13 }, // an empty mask changes nothing
        { Scale { 0, 0xF000 }, 13, 48, 13 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.scale.snap (c.pitch, c.highest), c.expected) << "pitch " << c.pitch;
}

TEST (PatternModel, ScalePresetsMatchTheirIntervals)
{
    // Each mask written out as its semitones, so a slipped bit shows.
    const std::pair<const char*, const char*> intervals[] = {
        { "Chromatic", "0 1 2 3 4 5 6 7 8 9 10 11" },
        { "Major", "0 2 4 5 7 9 11" },
        { "Minor", "0 2 3 5 7 8 10" },
        { "Harmonic minor", "0 2 3 5 7 8 11" },
        { "Dorian", "0 2 3 5 7 9 10" },
        { "Phrygian", "0 1 3 5 7 8 10" },
        { "Lydian", "0 2 4 6 7 9 11" },
        { "Mixolydian", "0 2 4 5 7 9 10" },
        { "Minor pentatonic", "0 3 5 7 10" },
        { "Major pentatonic", "0 2 4 7 9" },
        { "Blues", "0 3 5 6 7 10" },
        { "Locrian", "0 1 3 5 6 8 10" },
        { "Melodic minor", "0 2 3 5 7 9 11" },
        { "Major blues", "0 2 3 4 7 9" },
        { "Egyptian", "0 2 5 7 10" },
        { "Goa / Phrygian dominant (Hijaz)", "0 1 4 5 7 8 10" },
        { "Hungarian minor", "0 2 3 6 7 8 11" },
        { "Hungarian major", "0 3 4 6 7 9 10" },
        { "Romanian minor (Ukrainian Dorian)", "0 2 3 6 7 9 10" },
        { "Gypsy", "0 2 3 6 7 8 10" },
        { "Arabic / double harmonic (Bhairav)", "0 1 4 5 7 8 11" },
        { "Persian", "0 1 4 5 6 8 11" },
        { "Raga Todi", "0 1 3 6 7 8 11" },
        { "Raga Marwa", "0 1 4 6 7 9 11" },
        { "Raga Purvi", "0 1 4 6 7 8 11" },
        { "Hirajoshi", "0 2 3 7 8" },
        { "In-sen", "0 1 5 7 10" },
        { "Iwato", "0 1 5 6 10" },
        { "Kumoi", "0 2 3 7 9" },
        { "Pelog (approx.)", "0 1 3 7 8" },
        { "Whole tone", "0 2 4 6 8 10" },
        { "Diminished (half-whole)", "0 1 3 4 6 7 9 10" },
        { "Diminished (whole-half)", "0 2 3 5 6 8 9 11" },
        { "Neapolitan minor", "0 1 3 5 7 8 11" },
        { "Neapolitan major", "0 1 3 5 7 9 11" },
        { "Enigmatic", "0 1 4 6 8 10 11" },
        { "Prometheus", "0 2 4 6 9 10" },
    };

    const auto& presets = scalePresets();
    // The loop below indexes both lists with the same i, so a difference in length has to stop the
    // test here. The order of the presets is checked as well as their content.
    ASSERT_EQ (presets.size(), std::size (intervals));
    EXPECT_EQ (&presets, &scalePresets()); // built once

    std::vector<std::string> groups;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, intervals[i].first);
        u16 mask = 0;
        std::istringstream in (intervals[i].second);
        for (int semitone; in >> semitone;)
            mask = (u16) (mask | (1u << semitone));
        EXPECT_EQ (presets[i].mask, mask) << presets[i].name;

        // Groups are collected in order of first appearance. The whole list is searched, not just
        // its last item, because a group need not be in one piece: Melodic minor at index 12
        // returns to "Basic" after other groups have begun.
        if (std::find (groups.begin(), groups.end(), presets[i].group) == groups.end())
            groups.push_back (presets[i].group);
    }
    EXPECT_EQ (groups,
               (std::vector<std::string> { "Basic", "Modes", "Pentatonic and blues", "Trance and acid", "Eastern European",
                                           "Middle Eastern", "Indian", "Japanese", "Symmetric and other" }));
    EXPECT_EQ (presets[11].group, "Modes");
    EXPECT_EQ (presets[12].group, "Basic");
}

TEST (PatternModel, PitchInBandFoldsIntoZeroTo48)
{
    // The sum of 12 times the band and the other two arguments is moved by octaves into 0 to 48.
    // The first case gives 48 + 5 = 53, folded to 41; the second gives -12 + 3 = -9, raised to 3.
    // The top end belongs to the range, so 48 stays.
    EXPECT_EQ (pitchInBand (5, 4, 0), 41);
    EXPECT_EQ (pitchInBand (0, -1, 3), 3);
    EXPECT_EQ (pitchInBand (0, 2, 0), 24);
    EXPECT_EQ (pitchInBand (0, 4, 0), 48);
    EXPECT_EQ (pitchInBand (11, 3, 11), 46);
}

TEST (PatternModel, EffectiveBandsFollowNotesThenStoredBandsThenTheLeft)
{
    const auto unset = unsetBands();

    // A note of 30 over steps 1-2, rests elsewhere, nothing stored.
    auto b = effectiveBands (patternFrom (". 30 - ."), unset, 0);
    EXPECT_EQ (b[0], 2); // home band
    EXPECT_EQ (b[1], 2);
    EXPECT_EQ (b[2], 2);
    EXPECT_EQ (b[15], 2);

    auto bands = unset;
    bands[0] = 3;
    EXPECT_EQ (effectiveBands (patternFrom ("48"), bands, 0)[0], 3); // 48 - 36 = 12 is still inside
    // Band 1 starts at 12, and 48 lies 36 above that, too far to be shown there. The stored band
    // is passed over and the note's own band is used, 48 / 12 = 4.
    bands[0] = 1;
    EXPECT_EQ (effectiveBands (patternFrom ("48"), bands, 0)[0], 4);

    // Rests take their own stored band, else the band on their left.
    bands = unset;
    bands[3] = 0;
    b = effectiveBands (patternFrom ("40 . . . ."), bands, 0);
    EXPECT_EQ (b[1], 3);
    EXPECT_EQ (b[3], 0);
    EXPECT_EQ (b[4], 0);

    // Limited to the bands that reach into 0-48: -1 to 3 for root 5.
    bands = unset;
    // With root 5, band 4 would start at 53, above the highest pitch, so it is limited to 3. The
    // note 2 lies 3 below the root and needs rounding down to get band -1; cutting towards zero
    // would give 0.
    bands[0] = 4;
    bands[1] = -1;
    b = effectiveBands (patternFrom (". . 2"), bands, 5);
    EXPECT_EQ (b[0], 3);
    EXPECT_EQ (b[1], -1);
    EXPECT_EQ (b[2], -1); // floor((2 - 5) / 12)

    // A span opened by a tie is placed by the band to its left.
    b = effectiveBands (patternFrom ("40 . - -"), unset, 0);
    EXPECT_EQ (b[2], 3);
    EXPECT_EQ (b[3], 3);
}

TEST (PatternModel, MutedNotesFallSilentWithTheirTails)
{
    // Muting step 3 also rests its ties on steps 4 and 5, which would otherwise open a span of
    // their own. The entry of the muted note is dropped, so 14 moves from entry 4 to entry 3.
    const auto p = patternFrom ("10 11 12 13 - - 14");
    const auto heard = withMutesAsRests (p, stepsOf ({ 3 }));
    EXPECT_EQ (textOf (heard), "10 11 12 . . . 14");
    EXPECT_EQ (played (heard)[6].noteIndex, 3);
    EXPECT_EQ (played (p)[6].noteIndex, 4);

    EXPECT_EQ (withMutesAsRests (p, 0), p);
    // A muted rest silences nothing and the result is the input itself.
    EXPECT_EQ (withMutesAsRests (patternFrom ("10 ."), stepsOf ({ 1 })), patternFrom ("10 ."));
    // Mutes beyond the step count count too.
    EXPECT_EQ (textOf (withMutesAsRests (patternFrom ("10 11 12", 2), stepsOf ({ 2 }))), "10 11");
}

TEST (PatternModel, AudibleMutesDropRestsAndStepsBeyondTheCount)
{
    // The tie on step 2 follows a rest and opens a span, so its mute is kept. Step 1 is a rest and
    // steps 4 and 9 lie beyond the count, so those are dropped.
    const auto p = patternFrom ("10 . - 11 12", 4);
    EXPECT_EQ (audibleMutes (p, stepsOf ({ 0, 1, 2, 4, 9 })), stepsOf ({ 0, 2 }));
    EXPECT_EQ (audibleMutes (p, 0), 0);

    // A count of 0 leaves no step to mute here, whereas notesBelowSynthTribeRange treats it as 1.
    auto zero = p;
    zero.stepCount = 0;
    EXPECT_EQ (audibleMutes (zero, 0xFFFF), 0);

    // A count above 16 is limited to 16, which keeps the step index inside the pattern.
    auto many = p;
    many.stepCount = 40;
    EXPECT_EQ (audibleMutes (many, 0xFFFF), stepsOf ({ 0, 2, 3, 4 }));
}

TEST (PatternModel, ClearPatternRestsEveryStepAndKeepsTheRest)
{
    auto p = numberedEntries();
    p.steps[2].tie = true;
    p.stepCount = 9;
    p.triplet = true;
    p.location = Location { 1, 2 };

    const auto cleared = clearPattern (p);
    for (const auto& r : played (cleared))
        EXPECT_EQ (r.kind, Played::rest);
    // The entries keep their pitches although no step plays them, so clearing changes just the
    // step flags.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (cleared.steps[(size_t) k].pitch, 10 + k);
    EXPECT_EQ (cleared.stepCount, 9);
    EXPECT_TRUE (cleared.triplet);
    EXPECT_EQ (cleared.location, p.location);
    EXPECT_EQ (textOf (cleared), "");
}

TEST (PatternModel, NotesBelowC1AreCountedInsideTheStepCount)
{
    // 11, 0 and 130 (2 without its top bit) count; 5 is beyond the step count.
    auto p = patternFrom ("11 12 0 - 130 5", 5);
    // 12 is C1 itself and does not count, and the tie on step 3 is no note. With the count at 0,
    // step 0 alone is looked at.
    EXPECT_EQ (notesBelowSynthTribeRange (p), 3);
    p.stepCount = 0; // limited to 1
    EXPECT_EQ (notesBelowSynthTribeRange (p), 1);
}

TEST (PatternModel, NoteNames)
{
    // The octave is the pitch divided by 12, so 119 is 9 * 12 + 11, B9. From 120 on there is no
    // name, and the value is shown in hex after a question mark.
    const std::pair<int, const char*> cases[] = {
        { 0, "C0" }, { 24, "C2" }, { 37, "C#3" }, { 48, "C4" }, { 119, "B9" },
        { 120, "?78" }, { 200, "?C8" }, { 255, "?FF" },
    };
    for (const auto& [pitch, name] : cases)
        EXPECT_EQ (noteName ((u8) pitch), name);
}

TEST (PatternModel, LockStepSetsOneBitInAllFiveSets)
{
    StepLocks locks;
    locks.accent = 0x8000;
    // Step 3 is bit 3, 0x0008. The accent bit of step 15 set beforehand must survive this call,
    // and is gone only after that step is unlocked.
    locks.lockStep (3, true);
    EXPECT_EQ (locks, (StepLocks { 0x0008, 0x8008, 0x0008, 0x0008, 0x0008 }));
    locks.lockStep (15, false);
    EXPECT_EQ (locks, (StepLocks { 0x0008, 0x0008, 0x0008, 0x0008, 0x0008 }));

    const auto before = locks;
    // Steps outside 0 to 15 are ignored, so a caller may pass an index that has run off either
    // end.
    locks.lockStep (16, true);
    locks.lockStep (-1, true);
    EXPECT_EQ (locks, before);
}

TEST (PatternModel, FloorDivisionAndModuloRoundTowardsMinusInfinity)
{
    // The built-in operators round towards zero and would give 0 and -1 for -1 and 12. A pitch
    // just below the root needs band -1 and semitone 11 instead, and the modulo must not be
    // negative if it is to serve as a step index.
    static_assert (floorDiv (-1, 12) == -1 && floorMod (-1, 12) == 11);
    static_assert (floorDiv (-12, 12) == -1 && floorMod (-12, 12) == 0);
    static_assert (floorDiv (13, 12) == 1 && floorMod (13, 12) == 1);
    // Evaluated at compile time, so an intermediate overflow would not build.
    static_assert (floorMod (INT_MIN, 7) == 5);
    // INT_MIN and INT_MAX sit at the ends of the range, where adding or subtracting the divisor on
    // the way could overflow.
    static_assert (floorMod (INT_MAX, 7) == 1);
    static_assert (floorMod (INT_MIN, 16) == 0);
    SUCCEED();
}
