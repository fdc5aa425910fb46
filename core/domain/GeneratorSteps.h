#pragma once

// Small helpers shared by the generator sources; not part of the domain's
// public vocabulary.

#include "core/domain/Generators.h"

#include <algorithm>
#include <cmath>

namespace zarn::domain::generatorSteps
{
/** How many steps a generator touches: the step count limited to 1-16. */
[[nodiscard]] inline int count (const Pattern& p) noexcept
{
    return std::clamp (p.stepCount, 1, 16);
}

/** The draw of one decision at one step. */
[[nodiscard]] inline double draw (u64 seed, int step, int salt) noexcept
{
    return hashUnit (seed, (u64) (16 * step + salt));
}

/** The rank the roots chance is compared with; step 0 ranks 0 so that a note
    there is the root whenever the chance is above 0. */
[[nodiscard]] inline double rootRank (u64 seed, int step) noexcept
{
    return step == 0 ? 0.0 : musicalRank (seed, step, salts::root);
}

/** Share of a rising chance a -> b that newly gets a feature. */
[[nodiscard]] inline double gain (double a, double b) noexcept
{
    if (! (b > a))
        return 0.0;
    return a >= 1.0 ? 1.0 : (b - a) / (1.0 - a);
}

/** Share of a falling chance a -> b that loses a feature. */
[[nodiscard]] inline double lose (double a, double b) noexcept
{
    if (! (a > b))
        return 0.0;
    return a <= 0.0 ? 1.0 : (a - b) / a;
}

/** The octave bands other than `skip` that the octave byte allows and in
    which root + 12 * band + offset still lies in 0-48, in rising order. */
struct OctaveChoices
{
    std::array<int, 8> band {};
    int count = 0;

    /** Candidate number min(count - 1, floor(count * x / share)), for a draw
        x below the share; count must be above 0. */
    [[nodiscard]] int pick (double x, double share = 1.0) const noexcept
    {
        const auto i = std::min (count - 1, (int) std::floor ((double) count * x / share));
        return band[(size_t) std::max (i, 0)];
    }
};

[[nodiscard]] inline OctaveChoices octaveChoices (int root, int offset, int skip, u8 octaveBits) noexcept
{
    OctaveChoices c;
    for (int k = floorDiv (-root, 12); k <= floorDiv (48 - root, 12); ++k)
    {
        const int bit = k + 1;
        const int pitch = root + offset + 12 * k;
        if (k == skip || bit < 0 || bit > 5 || ((octaveBits >> bit) & 1) == 0 || pitch < 0 || pitch > 48)
            continue;
        if (c.count < (int) c.band.size())
            c.band[(size_t) c.count++] = k;
    }
    return c;
}

} // namespace zarn::domain::generatorSteps
