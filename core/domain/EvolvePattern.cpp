/*
 * Mutates a pattern step by step: it reads the input's records, writes changes to a second copy
 * and packs that copy at the end. A rest may become a note near the last note before it; a note
 * may be silenced, or else moved along the scale, shifted by an octave and have its accent or
 * slide flipped. Chances grow in proportion to the amount, and each is compared with a keyed draw
 * for that step.
 */
#include "core/domain/Generators.h"

#include "core/domain/GeneratorSteps.h"

#include <algorithm>
#include <optional>

namespace zarn::domain
{
namespace
{
    // A tone the evolver may land on: in the scale and not weighted out.
    struct ScaleTones
    {
        const Scale& scale;
        const DegreeWeights& weights;

        [[nodiscard]] bool contains (int pitch) const noexcept
        {
            const int c = floorMod (pitch - scale.root, 12);
            return ((scale.mask >> c) & 1u) != 0 && weights[(size_t) c] > 0.0;
        }

        // The scale tone `count` tones away from `from` in one direction,
        // staying inside 0-48.
        [[nodiscard]] std::optional<int> walk (int from, int count, bool up) const noexcept
        {
            // The start pitch is not counted and need not be a scale tone itself.
            int found = 0;
            for (int q = from + (up ? 1 : -1); q >= 0 && q <= 48; q += up ? 1 : -1)
                if (contains (q) && ++found == count)
                    return q;
            return std::nullopt;
        }

        // As walk, trying the other direction when the first runs out.
        [[nodiscard]] std::optional<int> walkEitherWay (int from, int count, bool up) const noexcept
        {
            // The whole count is tried again from the start on the other side. With every tone
            // allowed, two tones up from 47 run out at 48, so the answer is 45.
            if (auto q = walk (from, count, up))
                return q;
            return walk (from, count, ! up);
        }
    };

    [[nodiscard]] bool inRange (int pitch) noexcept
    {
        return pitch >= 0 && pitch <= 48;
    }
} // namespace

Pattern evolvePattern (const Pattern& pattern,
                       u64 seed,
                       double amount,
                       bool keepRoots,
                       const Scale& scale,
                       const DegreeWeights& weights)
{
    // Written as a negation so that NaN also returns the pattern unchanged.
    if (! (amount > 0.0))
        return pattern;
    amount = std::min (amount, 1.0);

    const double flipChance = 0.06 * amount;
    const double moveChance = 0.5 * amount;
    const double octaveChance = 0.08 * amount;
    const double accentChance = 0.15 * amount;
    const double slideChance = 0.12 * amount;

    const ScaleTones tones { scale, weights };
    const auto in = played (pattern);
    auto out = in;

    // Every decision reads the input's records, so a change at one step
    // never steers the decisions of the steps after it.
    for (int i = 0; i < generatorSteps::count (pattern); ++i)
    {
        // The same salt gives the same number however often it is asked. The direction draw is
        // shared, so a scale move and an octave jump at one step first try the same way.
        const auto h = [seed, i] (int s) { return generatorSteps::draw (seed, i, s); };
        const auto& o = in[(size_t) i];
        auto& w = out[(size_t) i];

        // Notes above 48, which include those with the top bit set, pass through untouched.
        if (o.kind == Played::tie || (o.kind == Played::note && o.pitch > 48))
            continue;

        if (o.kind == Played::rest)
        {
            if (i == 0 || ! (flipChance > h (salts::noteRestFlip)))
                continue;

            // The search skips rests, ties and notes above 48. If it finds nothing, the rest
            // stays, as there is no pitch to start from.
            int before = i - 1;
            while (before >= 0 && ! (in[(size_t) before].kind == Played::note && in[(size_t) before].pitch <= 48))
                --before;
            if (before < 0)
                continue;

            const bool up = h (salts::direction) >= 0.5;
            if (auto q = tones.walkEitherWay (in[(size_t) before].pitch, 1, up))
                w = Played { Played::note, -1, (u8) *q, false, false };
            continue;
        }

        // A kept root holds its pitch and is never silenced, but its accent and slide may still
        // flip.
        const bool keptRoot = keepRoots && floorMod (o.pitch - scale.root, 12) == 0;

        if (! keptRoot)
        {
            // A note that carries a tie is never silenced: the tie would be
            // left hanging on a rest.
            const bool nextIsTie = i < 15 && in[(size_t) i + 1].kind == Played::tie;
            if (! nextIsTie && flipChance > h (salts::noteRestFlip))
            {
                // Leaving here skips the accent and slide flips, so a silenced step stays a plain
                // rest.
                w = Played {};
                continue;
            }

            int pitch = o.pitch;

            if (moveChance > h (salts::root))
            {
                const int count = h (salts::stepSize) < 0.8 ? 1 : 2;
                const bool up = h (salts::direction) >= 0.5;
                pitch = tones.walkEitherWay (o.pitch, count, up).value_or (pitch);
            }

            if (octaveChance > h (salts::octaveJump))
            {
                // From 40 an upward jump would reach 52, so the note drops to 28 instead.
                const int jump = h (salts::direction) >= 0.5 ? 12 : -12;
                if (inRange (pitch + jump))
                    pitch += jump;
                else if (inRange (pitch - jump))
                    pitch -= jump;
            }

            w.pitch = (u8) pitch;
        }

        if (accentChance > h (salts::accentFlip))
            w.accent = ! w.accent;

        if (slideChance > h (salts::slideFlip))
            w.slide = ! w.slide;
    }

    return packPlayed (pattern, out);
}

} // namespace zarn::domain
