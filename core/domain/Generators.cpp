/*
 * Turns seeds into draws, draws into degrees and pitches, and those into step records. randomise
 * decides rest, tie or note afresh for each generated step, while rerollNotes and generateNotes
 * share newPitches and differ only in whether ties and rests become notes first. keepLocked takes
 * an already generated pattern and restores the locked lanes from the old one. The hash, the salts
 * and the tier table together fix what a seed sounds like, so changing one of them changes the
 * results for existing seeds.
 */
#include "core/domain/Generators.h"

#include "core/domain/GeneratorSteps.h"

#include <algorithm>
#include <cmath>

namespace zarn::domain
{
namespace gs = generatorSteps;

// Unsigned arithmetic wraps, which the mixing depends on. Each step can be undone, so two
// different inputs never give the same output.
u64 splitMix64 (u64 x) noexcept
{
    u64 z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double hashUnit (u64 seed, u64 key) noexcept
{
    // The top 53 bits fill a double's mantissa exactly, so the draw is
    // uniform on [0, 1) and never reaches 1.
    return (double) (splitMix64 (seed ^ splitMix64 (key)) >> 11) * 0x1.0p-53;
}

int rankPhase (u64 seed, int salt) noexcept
{
    // Step draws for steps 0-15 use keys up to 16 * 15 + 15 = 255, so keys from 1028 up never
    // share a draw with them.
    return std::min ((int) std::floor (3.0 * hashUnit (seed, (u64) (1028 + salt))), 2);
}

double musicalRank (u64 seed, int step, int salt) noexcept
{
    // Tier 0 steps get a feature first, tier 2 steps last; the phase shifts
    // the grid per seed and purpose so accents and slides do not always land
    // on the same beats.
    static constexpr std::array<int, 16> tierOf { 0, 2, 1, 0, 2, 1, 0, 2, 0, 2, 1, 0, 2, 1, 0, 2 };
    // With phase 1, step 4 reads entry 3, which is tier 0; step 0 wraps round to entry 15, which
    // is tier 2. A draw of 0.6 then ranks 0.2 in tier 0 but about 0.87 in tier 2, so a chance of
    // 0.3 can reach only tier 0 steps.
    const int tier = tierOf[(size_t) floorMod (step - rankPhase (seed, salt), 16)];
    return (gs::draw (seed, step, salt) + (double) tier) / 3.0;
}

int pickDegree (double x, const Scale& scale, const DegreeWeights& weights) noexcept
{
    const auto inMask = [&scale] (int k) { return ((scale.mask >> k) & 1u) != 0; };

    double total = 0.0;
    for (int k = 0; k < 12; ++k)
        if (inMask (k))
            total += std::max (weights[(size_t) k], 0.0);

    if (! (total > 0.0))
        return 0;

    // With weight 1 on degree 0 and 3 on degree 7, x = 0.5 gives a target of 2. Degree 0 does not
    // exceed it and leaves 1, which degree 7 does exceed, so 7 is picked.
    double target = total * x;
    int answer = 0;

    for (int k = 0; k < 12; ++k)
    {
        const double w = weights[(size_t) k];
        if (! inMask (k) || ! (w > 0.0))
            continue;

        answer = k;
        if (w > target)
            return k;
        target -= w;
    }

    // Rounding can leave a sliver of the target over: the last weighted
    // degree takes it.
    return answer;
}

int pitchFor (int degree, double x, const Scale& scale, const RandomSettings& settings) noexcept
{
    constexpr int home = 2;
    const auto choices = gs::octaveChoices (scale.root, degree, home, settings.octaveBits);
    int octave = home;

    // With home allowed, one draw decides both whether to leave and where to go. For a share of
    // 0.2 and two other octaves, x = 0.05 picks the first, x = 0.15 the second, and 0.2 or more
    // stays home. A share of 0 never passes the test, so pick never divides by zero.
    if ((settings.octaveBits & 8u) != 0)
    {
        const double share = std::clamp (settings.octaveShares[(size_t) floorMod (degree, 12)], 0.0, 1.0);
        if (choices.count > 0 && x < share)
            octave = choices.pick (x, share);
    }
    else if (choices.count > 0)
    {
        // With home not allowed, the draw is spread over the allowed octaves. If none fits, the
        // note falls back to home.
        octave = choices.pick (x);
    }

    return foldInto0To48 (scale.root + degree + 12 * octave);
}

Pattern randomise (const Pattern& base,
                   u64 seed,
                   const RandomSettings& settings,
                   const Scale& scale,
                   const DegreeWeights& weights)
{
    // True while the step before sounds. A tie leaves it set, so ties can follow one another; a
    // rest clears it. Starting false means step 0 never becomes a tie.
    auto w = played (base);
    bool sounds = false;

    for (int i = 0; i < gs::count (base); ++i)
    {
        auto& r = w[(size_t) i];

        // Draws stay below 1, so a density of 1 gives no rests and a density of 0 gives nothing
        // but rests.
        if (gs::draw (seed, i, salts::sounds) >= settings.density)
        {
            r = Played {};
            sounds = false;
            continue;
        }

        if (sounds && settings.ties > musicalRank (seed, i, salts::tie))
        {
            r = Played { Played::tie, -1, 0, false, false };
            continue;
        }

        sounds = true;
        int degree = pickDegree (gs::draw (seed, i, salts::degree), scale, weights);
        if (settings.roots > gs::rootRank (seed, i))
            degree = 0;

        // The fields are set one by one so that the record keeps its noteIndex from the base,
        // whereas the rest and tie cases replace the whole record.
        r.kind = Played::note;
        r.pitch = (u8) pitchFor (degree, gs::draw (seed, i, salts::octave), scale, settings);
        r.slide = settings.slides > musicalRank (seed, i, salts::slide);
        r.accent = settings.accents > musicalRank (seed, i, salts::accent);
    }

    return packPlayed (base, w);
}

namespace
{
    // New pitches for every note among the generated steps of w.
    void newPitches (PlayedSteps& w,
                     int count,
                     u64 seed,
                     const Scale& scale,
                     const DegreeWeights& weights,
                     const std::array<int, 16>& octaves,
                     double roots)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& r = w[(size_t) i];
            if (r.kind != Played::note)
                continue;

            // These are the same draws randomise uses, so equal seed, scale, weights and roots
            // chance give the same degree at a step. Only the octave comes from elsewhere: root 0,
            // degree 7 and band 2 give 31.
            int degree = pickDegree (gs::draw (seed, i, salts::degree), scale, weights);
            if (roots > gs::rootRank (seed, i))
                degree = 0;

            r.pitch = (u8) foldInto0To48 (scale.root + degree + 12 * octaves[(size_t) i]);
        }
    }
} // namespace

Pattern rerollNotes (const Pattern& pattern,
                     u64 seed,
                     const Scale& scale,
                     const DegreeWeights& weights,
                     const std::array<int, 16>& octaves,
                     double roots)
{
    auto w = played (pattern);
    newPitches (w, gs::count (pattern), seed, scale, weights, octaves, roots);
    return packPlayed (pattern, w);
}

Pattern generateNotes (const Pattern& pattern,
                       u64 seed,
                       const Scale& scale,
                       const DegreeWeights& weights,
                       const std::array<int, 16>& octaves,
                       double roots)
{
    auto w = played (pattern);
    const int n = gs::count (pattern);

    // Must run before newPitches, which skips whatever is not a note. The pitch 0 set here is only
    // a placeholder, and existing notes keep their accent and slide.
    for (int i = 0; i < n; ++i)
    {
        auto& r = w[(size_t) i];
        if (r.kind != Played::note)
            r = Played { Played::note, -1, 0, false, false };
    }

    newPitches (w, n, seed, scale, weights, octaves, roots);
    return packPlayed (pattern, w);
}

Pattern keepLocked (const Pattern& old,
                    const Pattern& generated,
                    const StepLocks& locks,
                    const std::array<int, 16>& bands,
                    int root)
{
    if (locks == StepLocks {})
        return generated;

    const auto o = played (old);
    auto n = played (generated);

    for (int i = 0; i < 16; ++i)
    {
        const auto& was = o[(size_t) i];
        auto& r = n[(size_t) i];
        const bool noteLocked = stepInSet (locks.note, i);

        // The old kind and pitch come back, but accent and slide only where the generated step had
        // no note of its own to supply them.
        if (noteLocked)
        {
            const bool wasGeneratedNote = r.kind == Played::note;
            r.kind = was.kind;
            if (was.kind == Played::note)
            {
                r.pitch = was.pitch;
                if (! wasGeneratedNote)
                {
                    r.accent = was.accent;
                    r.slide = was.slide;
                }
            }
        }

        // The lock works both ways: an old tie returns, and a generated tie where there was none
        // gives way to the old step.
        if (stepInSet (locks.tie, i))
        {
            if (was.kind == Played::tie)
                r.kind = Played::tie;
            else if (r.kind == Played::tie)
                r = was;
        }

        // A locked accent or slide that is on stays on, as the lock menu
        // promises: the step keeps sounding, since neither a rest nor a tie
        // can carry it. Where the new pattern has no note there, the old one
        // comes back.
        const bool keepsFlag = was.kind == Played::note
                               && ((stepInSet (locks.accent, i) && was.accent) || (stepInSet (locks.slide, i) && was.slide));
        if (keepsFlag && r.kind != Played::note)
            r = was;

        if (r.kind != Played::note)
            continue;

        // The new note keeps its degree but moves to the old band: root 0, band 3 and a new pitch
        // of 31 give 36 + 7 = 43. With the note locked, the old pitch is already back and must not
        // be shifted.
        if (stepInSet (locks.octave, i) && ! noteLocked)
            r.pitch = (u8) foldInto0To48 (root + 12 * bands[(size_t) i] + floorMod ((r.pitch & 0x7F) - root, 12));

        // A locked accent that was off stays off too: the generated accent is cleared if the old
        // step was a rest, a tie or an unaccented note. The slide lock below works the same way.
        if (stepInSet (locks.accent, i))
            r.accent = was.kind == Played::note && was.accent;

        if (stepInSet (locks.slide, i))
            r.slide = was.kind == Played::note && was.slide;
    }

    return packPlayed (generated, n);
}

} // namespace zarn::domain
