/*
 * Checks the pattern generators from the bottom up: first the seeded hash and rank, then the picks
 * of degree and octave, then whole patterns, locks, evolving and shaping. Most tests run a
 * generator over many seeds and turn the result into played steps, because the same sound can be
 * stored in different entries of a pattern. The shared helpers build inputs with known kinds and
 * pitches, and allGenerators lets one rule be checked against the five generators alike. Where a
 * check applies only to some outcomes, a counter often shows that such outcomes did occur.
 */
#include "core/domain/Generators.h"

#include "PatternText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace zarn::domain;

namespace
{
constexpr Scale chromatic { 0, 0xFFF };
// Bit d of the mask allows the degree d semitones above the root. 0x5AD sets bits 0, 2, 3, 5, 7, 8
// and 10, which on root 2 gives D, E, F, G, A, A# and C.
constexpr Scale dMinor { 2, 0x5AD };
constexpr DegreeWeights allWeights { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
// A band counts octaves above the scale's root, so band 2 in D minor holds the pitches 26 to 37.
constexpr std::array<int, 16> homeBands { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };

// Builds a pattern from one letter per step: 'n' note, 't' tie, 'r' rest,
// 'x' tie and rest both set. Notes take the pitches in order; every third
// entry is accented and every fourth slides; spare entries hold pitch 7.
Pattern makePattern (const std::string& kinds, const std::vector<int>& pitches, int stepCount = 16)
{
    Pattern p;
    p.stepCount = stepCount;
    for (int k = 0; k < 16; ++k)
    {
        auto& s = p.steps[(size_t) k];
        // Steps past the end of the text are rests, so an empty text gives a silent pattern.
        const char c = k < (int) kinds.size() ? kinds[(size_t) k] : 'r';
        s.tie = c == 't' || c == 'x';
        s.rest = c == 'r' || c == 'x';
        // Pitch entries are numbered by note, not by step. In "nntrnxtn" the note on step 7 is the
        // fourth one, so it plays entry 3.
        s.pitch = k < (int) pitches.size() ? (u8) pitches[(size_t) k] : 7;
        s.accent = k % 3 == 0;
        s.slide = k % 4 == 1;
    }
    return p;
}

// A pattern with every kind of step, a tie after a note, a tie+rest step and
// a note above 48.
Pattern mixedPattern (int stepCount = 16)
{
    // Nine notes use up the first nine pitches. That puts 60 on step 10, the D minor roots 26 and
    // 38 on steps 12 and 15, and leaves 24 and 43 as spare entries.
    return makePattern ("nntrnxtnnrntnnrn", { 24, 28, 31, 36, 29, 60, 26, 33, 38, 24, 43 }, stepCount);
}

// Leaves noteIndex out on purpose: when earlier steps gain or lose notes, a later note moves to
// another entry and still sounds the same.
bool sameSound (const Played& a, const Played& b)
{
    return a.kind == b.kind && a.pitch == b.pitch && a.accent == b.accent && a.slide == b.slide;
}

RandomSettings busySettings()
{
    RandomSettings s;
    s.density = 0.6;
    s.ties = 0.3;
    s.slides = 0.5;
    s.accents = 0.5;
    s.roots = 0.3;
    // Bit b allows octave b - 1 above the root. 30 is 2 + 4 + 8 + 16, so octaves 0 to 3 are open,
    // with octave 2 as home.
    s.octaveBits = 30;
    s.octaveShares.fill (0.5);
    return s;
}

// Every generator, with settings that change a lot, as one callable.
struct NamedGenerator
{
    const char* name;
    std::function<Pattern (const Pattern&, u64)> run;
};

// Each entry fixes every argument but the pattern and the seed, so that a test can loop over all
// of them. The evolve entry runs at full amount without keeping roots, and the shape entry moves
// from the default settings to the busy ones.
std::vector<NamedGenerator> allGenerators()
{
    return {
        { "randomise", [] (const Pattern& p, u64 seed) { return randomise (p, seed, busySettings(), dMinor, allWeights); } },
        { "rerollNotes", [] (const Pattern& p, u64 seed) { return rerollNotes (p, seed, dMinor, allWeights, homeBands, 0.3); } },
        { "generateNotes", [] (const Pattern& p, u64 seed) { return generateNotes (p, seed, dMinor, allWeights, homeBands, 0.3); } },
        { "evolvePattern", [] (const Pattern& p, u64 seed) { return evolvePattern (p, seed, 1.0, false, dMinor, allWeights); } },
        { "shapePattern", [] (const Pattern& p, u64 seed) { return shapePattern (p, seed, RandomSettings {}, busySettings(), dMinor, allWeights); } },
    };
}
} // namespace

//==============================================================================
TEST (GeneratorHash, MatchesThePublishedSplitMix64AndKnownDraws)
{
    // Seed 0 is a telling input: the mixing steps alone would leave 0 at 0, so this value also
    // shows that the increment is added first.
    EXPECT_EQ (splitMix64 (0), 0xE220A8397B1DCDAFull);

    struct Case
    {
        u64 seed, key;
        double draw;
    };
    // The cases (1, 0) and (0, 1) give different draws, so seed and key cannot be swapped or
    // merely added together.
    for (const auto& c : { Case { 0, 0, 0.6524484863740322 },
                           Case { 1, 0, 0.03401170130434639 },
                           Case { 0, 1, 0.36818951565166946 } })
        EXPECT_DOUBLE_EQ (hashUnit (c.seed, c.key), c.draw) << "seed " << c.seed << " key " << c.key;
}

TEST (GeneratorHash, RankFollowsTheTierTableShiftedByTheSeedsPhase)
{
    // Seed 0: ties, slides, accents and roots start the tier table at 2, 2, 1, 1.
    EXPECT_EQ (rankPhase (0, salts::tie), 2);
    EXPECT_EQ (rankPhase (0, salts::slide), 2);
    EXPECT_EQ (rankPhase (0, salts::accent), 1);
    EXPECT_EQ (rankPhase (0, salts::root), 1);

    constexpr int tierOf[16] = { 0, 2, 1, 0, 2, 1, 0, 2, 0, 2, 1, 0, 2, 1, 0, 2 };
    for (u64 seed : { 0ull, 1ull, 0xDEADBEEFull })
    {
        for (int salt : { salts::tie, salts::slide, salts::accent, salts::root })
        {
            const int phase = rankPhase (seed, salt);
            for (int step = 0; step < 16; ++step)
            {
                const double rank = musicalRank (seed, step, salt);
                // Undoes rank = (tier + draw) / 3. With tier 2 and a draw of 0.5 the rank is
                // 0.8333, and 3 * 0.8333 - 0.5 gives 2 again. The draw orders steps within a tier
                // but cannot lift one into the next. The key 16 * step + salt must match the one
                // used for the rank, or the subtraction leaves a fraction.
                const double tier = 3.0 * rank - hashUnit (seed, (u64) (16 * step + salt));
                // Adding 16 keeps the index from going negative: with phase 2, step 0 reads entry
                // 14 and step 2 reads entry 0. The tolerance covers the rounding of the division
                // by 3.
                EXPECT_NEAR (tier, tierOf[(step - phase + 16) % 16], 1e-12) << "seed " << seed << " salt " << salt << " step " << step;
                EXPECT_GE (rank, 0.0);
                EXPECT_LT (rank, 1.0);
            }
        }
    }
}

//==============================================================================
TEST (GeneratorPicks, DegreesFollowTheWeightsAndNeverAZeroOne)
{
    // C minor with the third and the seventh weighted out and a negative weight.
    const Scale cMinor { 0, 0x5AD };
    DegreeWeights w {};
    w[0] = 1.0;
    w[2] = 2.0;
    w[3] = 0.0;
    // A negative weight has to count as zero. Added as it stands, it would bring the total to 1 +
    // 2 - 4 + 1 = 0 and upset every share.
    w[5] = -4.0;
    w[7] = 1.0;
    w[10] = 0.0;
    w[1] = 9.0; // not in the scale

    // Total 4: [0, 0.25) root, [0.25, 0.75) the second, [0.75, 1) the fifth.
    EXPECT_EQ (pickDegree (0.0, cMinor, w), 0);
    EXPECT_EQ (pickDegree (0.2499, cMinor, w), 0);
    EXPECT_EQ (pickDegree (0.25, cMinor, w), 2);
    EXPECT_EQ (pickDegree (0.7499, cMinor, w), 2);
    EXPECT_EQ (pickDegree (0.75, cMinor, w), 7);
    // Just below 1 the pick must still land on the last weighted degree, and not run on to the
    // zero weight at 10 or drop to the root.
    EXPECT_EQ (pickDegree (0.9999999999999999, cMinor, w), 7);

    for (int i = 0; i < 1000; ++i)
    {
        const int d = pickDegree (i / 1000.0, cMinor, w);
        EXPECT_TRUE (d == 0 || d == 2 || d == 7) << "x " << i / 1000.0 << " picked " << d;
    }

    // Nothing weighted (or nothing in the scale) falls back to the root.
    EXPECT_EQ (pickDegree (0.7, cMinor, DegreeWeights {}), 0);
    EXPECT_EQ (pickDegree (0.7, Scale { 0, 0 }, allWeights), 0);
}

TEST (GeneratorPicks, OctaveBitsChooseWhereNotesMayGo)
{
    struct Case
    {
        const char* what;
        int root;
        u8 bits;
        // The chance that a note leaves the home octave; it matters only when home and another
        // octave are both allowed.
        double share;
        std::vector<int> allowedOctaves;
    };
    // The bits read as in busySettings: 28 is 4 + 8 + 16, octaves 1, 2 and 3. An octave also has
    // to keep the pitch within 0 to 48. With root 7 and octave -1, degree 5 gives 7 - 12 + 5 = 0
    // and fits, while degree 4 would give -1 and goes home, hence { -1, 2 }. Bit 5 of 55 opens
    // octave 4, but 7 + 48 is 55 and too high, so that octave is absent from the last list.
    const Case cases[] = {
        { "only home", 5, 8, 1.0, { 2 } },
        { "nothing allowed stays home", 5, 0, 1.0, { 2 } },
        { "home preferred, share 0", 0, 28, 0.0, { 2 } },
        { "home preferred, share 1 always leaves", 0, 28, 1.0, { 1, 3 } },
        { "home preferred, half share", 3, 28, 0.5, { 1, 2, 3 } },
        { "1 and 3 without home", 0, 20, 0.0, { 1, 3 } },
        { "lowest octave below root 0 is 0", 0, 3, 0.0, { 0 } },
        { "octave -1 where it fits, else home", 7, 1, 0.0, { -1, 2 } },
        { "every octave but no home preference", 7, 55, 0.0, { -1, 0, 1, 3 } },
    };

    for (const auto& c : cases)
    {
        RandomSettings s;
        s.octaveBits = c.bits;
        s.octaveShares.fill (c.share);
        const Scale scale { c.root, 0xFFF };
        std::set<int> seen;

        for (int degree = 0; degree < 12; ++degree)
        {
            // Sweeps the draw evenly from 0 to 0.995, so each octave with a share wider than one
            // step of 0.005 is reached without relying on luck.
            for (int i = 0; i < 200; ++i)
            {
                const int pitch = pitchFor (degree, i / 200.0, scale, s);
                ASSERT_GE (pitch, 0) << c.what;
                ASSERT_LE (pitch, 48) << c.what;
                EXPECT_EQ (floorMod (pitch - c.root, 12), degree) << c.what;
                // Taking the degree off first leaves a whole number of octaves: pitch 0 with root
                // 7 and degree 5 gives -12, octave -1.
                seen.insert (floorDiv (pitch - c.root - degree, 12));
            }
        }
        // The set is sorted, so it can be compared with the ascending list. Equality works both
        // ways: no forbidden octave turned up, and each allowed one was used.
        EXPECT_EQ (std::vector<int> (seen.begin(), seen.end()), c.allowedOctaves) << c.what;
    }
}

//==============================================================================
TEST (Generators, AreAPureFunctionOfTheirArguments)
{
    const auto base = mixedPattern();
    for (const auto& g : allGenerators())
    {
        EXPECT_EQ (g.run (base, 42), g.run (base, 42)) << g.name;
        // Guards against a generator that ignores its seed, which would pass the line above.
        EXPECT_NE (g.run (base, 42), g.run (base, 43)) << g.name;
    }
}

TEST (Randomise, ChangingOnlyAccentsChangesOnlyAccents)
{
    auto few = busySettings();
    auto many = busySettings();
    few.accents = 0.1;
    many.accents = 0.9;

    for (u64 seed = 0; seed < 20; ++seed)
    {
        const auto a = randomise (Pattern {}, seed, few, dMinor, allWeights);
        const auto b = randomise (Pattern {}, seed, many, dMinor, allWeights);
        int accentsDiffer = 0;
        for (int k = 0; k < 16; ++k)
        {
            auto sa = a.steps[(size_t) k];
            auto sb = b.steps[(size_t) k];
            accentsDiffer += sa.accent != sb.accent;
            // With the accents levelled, comparing the whole step catches a change in anything
            // else it holds. This works only if accents have draws of their own: a shared sequence
            // of draws would shift the later choices.
            sa.accent = sb.accent = false;
            EXPECT_EQ (sa, sb) << "seed " << seed << " step " << k;
        }
        // Shows that raising the chance from 0.1 to 0.9 had an effect for this seed; two equal
        // patterns would pass the loop above.
        EXPECT_GT (accentsDiffer, 0) << "seed " << seed;
    }
}

TEST (Randomise, DensityTiesAndRootsKeepTheirPromises)
{
    auto full = busySettings();
    full.density = 1.0;
    full.ties = 1.0; // every step after the first would tie if it could
    auto empty = busySettings();
    empty.density = 0.0;
    auto rooted = busySettings();
    // So small a chance would hardly pick a root by luck in 50 seeds, so the root on step 0 has to
    // come from the rule that any chance above 0 puts it there.
    rooted.roots = 0.01;

    for (u64 seed = 0; seed < 50; ++seed)
    {
        const auto f = played (randomise (Pattern {}, seed, full, dMinor, allWeights));
        EXPECT_EQ (f[0].kind, Played::note) << "seed " << seed;
        for (int k = 1; k < 16; ++k)
            EXPECT_EQ (f[(size_t) k].kind, Played::tie) << "seed " << seed << " step " << k;

        for (const auto& r : played (randomise (Pattern {}, seed, empty, dMinor, allWeights)))
            EXPECT_EQ (r.kind, Played::rest) << "seed " << seed;

        // Step 0 is the root whenever it is a note and roots is above 0.
        const auto r = played (randomise (Pattern {}, seed, rooted, dMinor, allWeights));
        // At density 0.6 step 0 may be a rest, which has no pitch to check.
        if (r[0].kind == Played::note)
        {
            EXPECT_EQ (floorMod (r[0].pitch - dMinor.root, 12), 0) << "seed " << seed;
        }
        const auto rr = played (rerollNotes (mixedPattern(), seed, dMinor, allWeights, homeBands, 0.01));
        // Step 0 of the mixed pattern is a note, so it stays one and needs no guard. The root in
        // band 2 is 2 + 24 = 26.
        EXPECT_EQ (rr[0].pitch, dMinor.root + 24) << "seed " << seed;
        // The input has rests only, so this note on step 0 was generated and not kept.
        const auto gn = played (generateNotes (makePattern ("r", {}), seed, dMinor, allWeights, homeBands, 0.01));
        EXPECT_EQ (gn[0].pitch, dMinor.root + 24) << "seed " << seed;
    }
}

TEST (Randomise, NotesStayInTheScaleTheWeightsAndTheAllowedOctaves)
{
    DegreeWeights weights {};
    weights[0] = 1.0;
    weights[3] = 0.5;
    weights[7] = 2.0; // every other degree of D minor weighted out

    auto homeOnly = busySettings();
    homeOnly.roots = 0.0;
    homeOnly.octaveBits = 8;
    // Shares of 1 ask every note to leave home, but octaveBits 8 opens octave 2 alone. With
    // nowhere else to go the notes stay, within 26 to 37 in D minor.
    homeOnly.octaveShares.fill (1.0);

    for (u64 seed = 0; seed < 50; ++seed)
    {
        for (const auto& r : played (randomise (Pattern {}, seed, homeOnly, dMinor, weights)))
        {
            if (r.kind != Played::note)
                continue;
            const int c = floorMod (r.pitch - dMinor.root, 12);
            EXPECT_TRUE (c == 0 || c == 3 || c == 7) << "seed " << seed << " class " << c;
            EXPECT_GE (r.pitch, dMinor.root + 24) << "seed " << seed;
            EXPECT_LE (r.pitch, dMinor.root + 35) << "seed " << seed;
        }

        // No weight at all puts every generated note on the root's class.
        for (const auto& r : played (generateNotes (Pattern {}, seed, dMinor, DegreeWeights {}, homeBands, 0.0)))
            EXPECT_EQ (floorMod (r.pitch - dMinor.root, 12), 0) << "seed " << seed;
    }
}

//==============================================================================
TEST (Generators, StepsPastTheStepCountKeepWhatTheyPlay)
{
    for (int stepCount : { 6, 0, -3 })
    {
        const auto base = mixedPattern (stepCount);
        const auto before = played (base);
        // A count of 0 or less is generated as one step, so step 0 may change even then, while the
        // stored count stays as it was. The checks therefore start at step 1 for 0 and -3.
        const int n = std::max (stepCount, 1);

        for (const auto& g : allGenerators())
        {
            for (u64 seed = 0; seed < 10; ++seed)
            {
                // The generated steps can hold more or fewer notes than before, which moves the
                // later entries. With count 6 and five notes on steps 0 to 5, the note on step 7
                // plays entry 5 instead of 3. That is why the steps are compared by sound and not
                // by entry.
                const auto out = g.run (base, seed);
                EXPECT_EQ (out.stepCount, stepCount) << g.name;
                const auto after = played (out);
                for (int k = n; k < 16; ++k)
                    EXPECT_TRUE (sameSound (after[(size_t) k], before[(size_t) k]))
                        << g.name << " seed " << seed << " count " << stepCount << " step " << k;
            }
        }
    }

    // Above 16 counts as 16: the whole pattern is generated.
    auto base = Pattern {};
    base.stepCount = 40;
    auto empty = busySettings();
    empty.density = 0.0;
    for (const auto& r : played (randomise (base, 3, empty, dMinor, allWeights)))
        EXPECT_EQ (r.kind, Played::rest);
}

TEST (Generators, ATieRestStepKeepsBothFlagsWhenItsKindStays)
{
    // Steps 5 and 11 have both flags; step 11 lies past the step count.
    auto base = makePattern ("nntrnxtnnrnxnnrn", { 24, 27, 31, 36, 29, 26, 33, 38, 24, 43, 29 }, 10);
    auto emptySettings = busySettings();
    emptySettings.density = 0.0;
    // Differs from the default settings in accents alone, so shaping towards it has no reason to
    // change the kind of a step.
    auto moreAccents = RandomSettings {};
    moreAccents.accents = 0.8;

    const std::vector<NamedGenerator> keepingKinds {
        { "randomise with density 0", [&] (const Pattern& p, u64 seed) { return randomise (p, seed, emptySettings, dMinor, allWeights); } },
        { "rerollNotes", [] (const Pattern& p, u64 seed) { return rerollNotes (p, seed, dMinor, allWeights, homeBands, 0.3); } },
        { "evolvePattern", [] (const Pattern& p, u64 seed) { return evolvePattern (p, seed, 1.0, false, dMinor, allWeights); } },
        { "shapePattern on accents", [&] (const Pattern& p, u64 seed) { return shapePattern (p, seed, RandomSettings {}, moreAccents, dMinor, allWeights); } },
        { "keepLocked", [] (const Pattern& p, u64 seed) {
             StepLocks locks;
             // Locks step 0 alone, which leaves steps 5 and 11 to what randomise made of them.
             locks.note = 1;
             return keepLocked (p, randomise (p, seed, busySettings(), dMinor, allWeights), locks, homeBands, 2); } },
    };

    for (const auto& g : keepingKinds)
    {
        for (u64 seed = 0; seed < 10; ++seed)
        {
            const auto out = g.run (base, seed);
            const auto pl = played (out);
            for (int k : { 5, 11 })
            {
                // A step that now sounds or ties has changed its kind and may drop the flags; the
                // rule covers only those that still rest.
                if (pl[(size_t) k].kind != Played::rest)
                    continue;
                EXPECT_TRUE (out.steps[(size_t) k].tie && out.steps[(size_t) k].rest) << g.name << " seed " << seed << " step " << k;
            }
        }
    }

    // Rerolling never changes a kind, so the flags there are certain to stay.
    const auto rerolled = rerollNotes (base, 9, dMinor, allWeights, homeBands, 0.3);
    EXPECT_TRUE (rerolled.steps[5].tie && rerolled.steps[5].rest);
    // Step 7 is the fourth note before and after, so it must still point at entry 3.
    EXPECT_EQ (played (rerolled)[7].noteIndex, 3);
}

//==============================================================================
TEST (KeepLocked, EveryLaneSurvivesEveryGenerator)
{
    const int root = dMinor.root;
    const auto old = mixedPattern();
    const auto before = played (old);
    // The bands vary from step to step and are not all the home band, so the octave lane passes
    // only if keepLocked reads the band of each step.
    constexpr std::array<int, 16> bands { 1, 2, 0, 1, 2, 1, 0, 2, 1, 2, 0, 1, 2, 1, 0, 2 };
    // Bit k stands for step k, so this locks steps 0, 2, 4, 5, 7, 9, 10, 13 and 15. In the mixed
    // pattern these cover notes, a tie, a rest, the tie+rest step and the note at 60.
    constexpr StepSet someSteps = 0b1010'0110'1011'0101;

    struct Lane
    {
        const char* name;
        StepSet StepLocks::*set;
        std::function<bool (const Played& was, const Played& now, int band)> holds;
    };
    const Lane lanes[] = {
        { "note", &StepLocks::note, [] (const Played& was, const Played& now, int) {
             // For a locked tie or rest the kind is enough; only a note has to keep its pitch as
             // well.
             return was.kind == now.kind && (was.kind != Played::note || was.pitch == now.pitch); } },
        { "tie", &StepLocks::tie, [] (const Played& was, const Played& now, int) {
             // Works both ways: a locked tie stays a tie, and a locked step that was no tie may
             // not become one. It may still change between note and rest.
             return (was.kind == Played::tie) == (now.kind == Played::tie); } },
        // A flag locked on stays on, so its step keeps a note; one locked off
        // stays off wherever a note lands.
        { "accent", &StepLocks::accent, [] (const Played& was, const Played& now, int) {
             if (was.kind == Played::note && was.accent)
                 return now.kind == Played::note && now.accent;
             return now.kind != Played::note || ! now.accent; } },
        { "slide", &StepLocks::slide, [] (const Played& was, const Played& now, int) {
             if (was.kind == Played::note && was.slide)
                 return now.kind == Played::note && now.slide;
             return now.kind != Played::note || ! now.slide; } },
        { "octave", &StepLocks::octave, [root] (const Played&, const Played& now, int band) {
             // Measures against the band given for the step, not against the old pitch. On root 2,
             // band 0 is 2 to 13, so a note of 60, which lies in band 4, has to come down.
             return now.kind != Played::note || floorDiv (now.pitch - root, 12) == band; } },
    };

    for (const auto& lane : lanes)
    {
        StepLocks locks;
        // One lane is locked at a time, so no other lock can hide a failure of this one.
        locks.*lane.set = someSteps;

        for (const auto& g : allGenerators())
        {
            for (u64 seed = 0; seed < 20; ++seed)
            {
                // The old pattern is both the generator's input and the one the locks restore
                // from, as its played steps in before are what the result is held against.
                const auto after = played (keepLocked (old, g.run (old, seed), locks, bands, root));
                for (int k = 0; k < 16; ++k)
                    if (stepInSet (someSteps, k))
                    {
                        EXPECT_TRUE (lane.holds (before[(size_t) k], after[(size_t) k], bands[(size_t) k]))
                            << lane.name << " lane, " << g.name << " seed " << seed << " step " << k;
                    }
            }
        }
    }
}

TEST (KeepLocked, AFlagLockedOnKeepsItsStepANoteWhenTheNewPatternRestsThere)
{
    // Notes on steps 0-3: 0 and 3 accented, 1 sliding, 2 plain.
    const auto old = makePattern ("nnnn", { 24, 27, 31, 29 });
    const auto was = played (old);
    // The flags come from makePattern's fixed spacing. If that changed, the locks below would no
    // longer mean on and off as described, so the test stops here.
    ASSERT_TRUE (was[0].accent && was[1].slide && ! was[2].accent && was[3].accent);

    auto empty = busySettings();
    empty.density = 0.0;
    // A pattern of rests forces the conflict: an accent or slide can only hold on a note, so the
    // old notes 24 and 27 have to come back with their flags. Step 3 is accented too, but without
    // a lock it stays a rest.
    const auto rests = randomise (old, 7, empty, dMinor, allWeights);

    StepLocks locks;
    locks.accent = 0b0101; // step 0 (on) and step 2 (off)
    locks.slide = 0b0010; // step 1 (on)
    const auto kept = played (keepLocked (old, rests, locks, homeBands, 2));

    EXPECT_EQ (kept[0].kind, Played::note) << "the locked accent keeps its note";
    EXPECT_EQ (kept[0].pitch, was[0].pitch);
    EXPECT_TRUE (kept[0].accent);
    EXPECT_EQ (kept[1].kind, Played::note) << "the locked slide keeps its note";
    EXPECT_EQ (kept[1].pitch, was[1].pitch);
    EXPECT_TRUE (kept[1].slide);
    EXPECT_EQ (kept[2].kind, Played::rest) << "an accent locked off keeps nothing sounding";
    EXPECT_EQ (kept[3].kind, Played::rest) << "no lock";
}

TEST (KeepLocked, NoLockReturnsTheGeneratedPatternAndFullLocksTheOld)
{
    const auto old = mixedPattern();
    const auto generated = randomise (old, 5, busySettings(), dMinor, allWeights);
    // Compares the patterns themselves and not just what they play, so without locks even spare
    // entries must come through untouched.
    EXPECT_EQ (keepLocked (old, generated, StepLocks {}, homeBands, 2), generated);

    StepLocks all;
    // Accent and slide stay unlocked, which is why the loop below checks kind and pitch only.
    all.note = all.tie = 0xFFFF;
    const auto kept = played (keepLocked (old, generated, all, homeBands, 2));
    const auto was = played (old);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (kept[(size_t) k].kind, was[(size_t) k].kind) << k;
        if (was[(size_t) k].kind == Played::note)
        {
            EXPECT_EQ (kept[(size_t) k].pitch, was[(size_t) k].pitch) << k;
        }
    }
}

//==============================================================================
TEST (EvolvePattern, AmountLimitsAndWhatItNeverTouches)
{
    const auto base = mixedPattern();
    // An amount of 0 or less returns the input unchanged, and 7.0 acts like 1.0, so the amount is
    // held to the range 0 to 1.
    EXPECT_EQ (evolvePattern (base, 1, 0.0, false, dMinor, allWeights), base);
    EXPECT_EQ (evolvePattern (base, 1, -2.0, false, dMinor, allWeights), base);
    EXPECT_EQ (evolvePattern (base, 1, 7.0, false, dMinor, allWeights), evolvePattern (base, 1, 1.0, false, dMinor, allWeights));

    const auto before = played (base);
    int changedSomething = 0;
    for (u64 seed = 0; seed < 200; ++seed)
    {
        // The flag set to true asks for roots to be kept, which the checks on pitches 26 and 38
        // below rely on.
        const auto out = evolvePattern (base, seed, 1.0, true, dMinor, allWeights);
        changedSomething += out != base;
        const auto after = played (out);
        for (int k = 0; k < 16; ++k)
        {
            const auto& was = before[(size_t) k];
            const auto& now = after[(size_t) k];
            // Ties and notes above 48 are left alone whole, accent and slide included. In this
            // pattern that holds steps 2, 6, 10 and 11.
            if (was.kind == Played::tie || (was.kind == Played::note && was.pitch > 48))
            {
                EXPECT_TRUE (sameSound (was, now)) << "seed " << seed << " step " << k;
            }
            // A note that a tie holds on to may change pitch but not fall silent, or the tie would
            // be left with nothing to hold. Here this concerns steps 1 and 10. The test k < 15
            // keeps the look at the next step inside the array.
            if (was.kind == Played::note && k < 15 && before[(size_t) k + 1].kind == Played::tie)
            {
                EXPECT_NE (now.kind, Played::rest) << "seed " << seed << " step " << k;
            }
            // Kept roots (D, pitch 26 and 38) keep kind and pitch.
            if (was.kind == Played::note && was.pitch <= 48 && floorMod (was.pitch - dMinor.root, 12) == 0)
            {
                EXPECT_TRUE (now.kind == Played::note && now.pitch == was.pitch) << "seed " << seed << " step " << k;
            }
            if (now.kind == Played::note && now.pitch != was.pitch)
            {
                EXPECT_LE (now.pitch, 48);
                // Shifts the bit of the pitch's degree down to bit 0: 28 is 26 above the root,
                // degree 2, and bit 2 of 0x5AD is set.
                EXPECT_TRUE (((dMinor.mask >> floorMod (now.pitch - dMinor.root, 12)) & 1) != 0)
                    << "seed " << seed << " step " << k << " left the scale: " << (int) now.pitch;
            }
        }
    }
    // Some seeds may leave the pattern as it is, but most must change it, or the checks above
    // would hold for an evolve that does nothing.
    EXPECT_GT (changedSomething, 150);
}

//==============================================================================
TEST (ShapePattern, EqualSettingsChangeNothingWhateverTheSeed)
{
    // This input has a tie on step 6 with no note to hold. Equal settings must leave even that in
    // place; it is cleared only once a setting moves.
    const auto base = mixedPattern();
    for (u64 seed : { 0ull, 7ull, ~0ull })
        EXPECT_EQ (shapePattern (base, seed, busySettings(), busySettings(), dMinor, allWeights), base);
}

TEST (ShapePattern, FullMovesOfAChanceReachEveryStep)
{
    // No tie here follows a rest: such a tie would go whenever the settings move.
    const auto base = makePattern ("nntrnxnnnrntnnrn", { 24, 28, 31, 36, 29, 60, 26, 33, 38, 24, 43 }, 12);
    const auto before = played (base);
    RandomSettings from;
    // Sets the starting chances outright, so that each move below has a known direction and runs
    // the full way to 0 or 1, where no draw can spare a step.
    from.density = 0.5;
    from.accents = 0.0;
    from.roots = 0.0;

    for (u64 seed = 0; seed < 20; ++seed)
    {
        // Density to 0 silences every generated step.
        auto silent = from;
        silent.density = 0.0;
        const auto s = played (shapePattern (base, seed, from, silent, dMinor, allWeights));
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ (s[(size_t) k].kind, Played::rest) << "seed " << seed << " step " << k;

        // Accents to 1 accents every note and touches nothing else.
        auto accented = from;
        accented.accents = 1.0;
        const auto a = played (shapePattern (base, seed, from, accented, dMinor, allWeights));
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ (a[(size_t) k].kind, before[(size_t) k].kind) << "seed " << seed << " step " << k;
            EXPECT_EQ (a[(size_t) k].pitch, before[(size_t) k].pitch) << "seed " << seed << " step " << k;
            // Steps 12 to 15 lie past the step count, so their accents need not follow the
            // setting.
            if (k < 12 && a[(size_t) k].kind == Played::note)
            {
                EXPECT_TRUE (a[(size_t) k].accent) << "seed " << seed << " step " << k;
            }
        }

        // Roots to 1 puts every note in range on the root of its octave.
        auto rooted = from;
        rooted.roots = 1.0;
        const auto r = played (shapePattern (base, seed, from, rooted, dMinor, allWeights));
        for (int k = 0; k < 12; ++k)
        {
            const auto& was = before[(size_t) k];
            if (was.kind == Played::note && was.pitch <= 48)
            {
                // Goes down to the root of the note's own octave, not to the nearest one. 31 is
                // degree 5 and goes to 26; 24 is degree 10 and goes to 14, although 26 is closer.
                EXPECT_EQ (r[(size_t) k].pitch, was.pitch - floorMod (was.pitch - dMinor.root, 12)) << "seed " << seed << " step " << k;
            }
        }
    }

    // Density 0 to 1 on an empty pattern fills every step with a note.
    RandomSettings none;
    none.density = 0.0;
    const auto filled = played (shapePattern (makePattern ("", {}), 4, none, RandomSettings {}, dMinor, allWeights));
    for (const auto& r : filled)
        EXPECT_EQ (r.kind, Played::note);
}

TEST (ShapePattern, ATieWithNothingToHoldBecomesARest)
{
    // Step 6 ties onto the tie+rest step 5; step 2 ties onto the note at step 1.
    const auto base = mixedPattern();
    RandomSettings fewer;
    fewer.density = 0.5;
    int removedNotes = 0;

    for (u64 seed = 0; seed < 40; ++seed)
    {
        const auto out = played (shapePattern (base, seed, RandomSettings {}, fewer, dMinor, allWeights));
        // Holds for every seed, since step 5 counts as a rest and the tie on step 6 had no note to
        // begin with.
        EXPECT_EQ (out[6].kind, Played::rest) << "seed " << seed;
        if (out[1].kind == Played::rest)
        {
            // Counts the seeds in which the note on step 1 went, to show after the loop that the
            // case of a tie losing its note was reached.
            ++removedNotes;
            EXPECT_EQ (out[2].kind, Played::rest) << "seed " << seed;
        }
    }
    EXPECT_GT (removedNotes, 0);
}

TEST (ShapePattern, FullMovesOfTiesAndOctaveSharesReachEveryStep)
{
    using kelvane::test::patternFrom;
    using kelvane::test::textOf;
    const DegreeWeights weights = allWeights;

    RandomSettings noTies, allTies;
    allTies.ties = 1.0;
    RandomSettings stayHome, leaveHome;
    stayHome.octaveShares.fill (0.0);
    leaveHome.octaveShares.fill (1.0);
    // Octave 3 on root 0 is 36 to 47, so 26 moves to 38 and 5 to 41, while 40 is there already. On
    // the way back 40 returns to 28 and 5 rises to 29, as two of the four notes make band 2 the
    // most used.
    leaveHome.octaveBits = 16; // octave 3 only

    // The expected texts are the same for each seed, because a chance moved the full way leaves
    // nothing for a draw to decide.
    for (u64 seed = 0; seed < 20; ++seed)
    {
        // Every note after a sounding step ties; a note after a rest cannot.
        EXPECT_EQ (textOf (shapePattern (patternFrom ("30 31 32 . 33"), seed, noTies, allTies, chromatic, weights)),
                   "30 - - . 33")
            << "seed " << seed;
        // Every tie that holds a note becomes a note of the pitch it held.
        EXPECT_EQ (textOf (shapePattern (patternFrom ("30 - - . 33 -"), seed, allTies, noTies, chromatic, weights)),
                   "30 30 30 . 33 33")
            << "seed " << seed;

        // Shares rising to 1 send every note to another allowed octave (only
        // 3 here); a note already there has nowhere else to go.
        EXPECT_EQ (textOf (shapePattern (patternFrom ("26 28 40 5"), seed, stayHome, leaveHome, chromatic, weights)),
                   "38 40 40 41")
            << "seed " << seed;
        // Shares falling to 0 bring every note back to the band most notes
        // sit in (band 2 here), keeping its pitch class.
        EXPECT_EQ (textOf (shapePattern (patternFrom ("26 28 40 5"), seed, leaveHome, stayHome, chromatic, weights)),
                   "26 28 28 29")
            << "seed " << seed;
    }
}

TEST (EvolvePattern, ARestThatSoundsTakesTheNextScaleToneOfTheNoteBeforeIt)
{
    using kelvane::test::patternFrom;
    // D minor: around 26 (D) lie 24 and 28, around 33 (A) 31 and 34, around
    // 40 (E) 38 and 41. Steps 1 and 2 both look back to the input's 26, even
    // when step 1 has just become a note itself.
    const auto base = patternFrom ("26 . . 33 . 40a .");
    // Indexed by step: the next lower and higher scale tone around the note each rest looks back
    // to. The pairs of zeros belong to steps that hold notes and are not read.
    const std::array<std::pair<int, int>, 7> around { { { 0, 0 }, { 24, 28 }, { 24, 28 }, { 0, 0 }, { 31, 34 }, { 0, 0 }, { 38, 41 } } };
    int sounded = 0;

    for (u64 seed = 0; seed < 400; ++seed)
    {
        const auto out = played (evolvePattern (base, seed, 1.0, false, dMinor, allWeights));
        for (int k : { 1, 2, 4, 6 })
        {
            const auto& r = out[(size_t) k];
            if (r.kind != Played::note)
                continue;
            ++sounded;
            EXPECT_TRUE (r.pitch == around[(size_t) k].first || r.pitch == around[(size_t) k].second)
                << "seed " << seed << " step " << k << " pitch " << (int) r.pitch;
            // Step 6 looks back to the accented 40, so this also shows that a new note takes its
            // pitch from the note before it but not its flags.
            EXPECT_FALSE (r.accent || r.slide) << "seed " << seed << " step " << k;
        }
    }
    // Whether a rest sounds depends on the seed, so the count makes sure that the pitch checks had
    // enough notes to work on.
    EXPECT_GT (sounded, 20);
}
