#pragma once

// What the preview synthesizer counts as silence: the level below which a tail
// is not heard, and a quick look for a block of zeros. A stage (and the chain
// as a whole) whose input is silent and whose tail has fallen below that level
// may leave a block's work out. Pure functions: safe on any thread.

#include "engine/Float4.h"

#include <cmath>

namespace zarn::audio
{
/** -120 dBFS: tails below this are not heard. */
inline constexpr float inaudibleLevel = 1.0e-6f;

/** Whether the n samples are all zero (of either sign). */
[[nodiscard]] inline bool isSilent (const float* samples, int n) noexcept
{
    simd::Int4 nonzero {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        nonzero |= simd::load (samples + i) != 0.0f;
    if (simd::any (nonzero))
        return false;
    for (; i < n; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

/** Whether the n samples all lie below the inaudible level (a NaN does not);
    it stops at the first four that do not. */
[[nodiscard]] inline bool isInaudible (const float* samples, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (simd::any ((simd::abs (simd::load (samples + i)) < inaudibleLevel) == 0))
            return false;
    for (; i < n; ++i)
        if (! (std::abs (samples[i]) < inaudibleLevel))
            return false;
    return true;
}
} // namespace zarn::audio
