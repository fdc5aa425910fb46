#pragma once

// The distortion's static transfer curves on four values at once, each lane
// with its own gain. Every operation works lane by lane, so a value comes out
// the same whichever values share its vector: the shaper puts the four phases
// of one sample side by side, or one phase of four samples, and both give the
// same result to the bit. Internal to the distortion; pure arithmetic, safe on
// any thread.

#include "engine/Float4.h"

#include <numbers>

namespace zarn::audio::curves
{
using simd::Float4;

// 10^(12/20) and that minus 1: the gain range the crossover and harmonic
// curves are normalised to.
inline constexpr float gain12dB = 3.981072f;
inline constexpr float gain12dBMinusOne = 2.981072f;

/** Whether every lane of a comparison holds. */
[[nodiscard]] inline bool all (simd::Int4 m) noexcept { return ! simd::any (m == 0); }

/** Whether no lane of a comparison holds. */
[[nodiscard]] inline bool none (simd::Int4 m) noexcept { return ! simd::any (m); }

/** The curve of distortion type `type` (0-17) for inputs x at gains `gain`. */
template <int type>
[[nodiscard]] inline Float4 shape (Float4 x, Float4 gain) noexcept
{
    const Float4 u = x * gain;
    if constexpr (type == 0) // soft clip
    {
        return simd::tanhRational (u + 0.1f) - 0.099667996f;
    }
    else if constexpr (type == 1) // overdrive
    {
        const auto negative = u < 0.0f;
        return simd::select (negative, simd::splat (0.75f), simd::splat (1.0f))
               * simd::tanhRational (simd::select (negative, u / 0.75f, u));
    }
    else if constexpr (type == 2) // tube
    {
        return simd::tanhRational (u + 0.35f) - 0.33637553f + 0.15f * u / (simd::abs (u) + 1.0f);
    }
    else if constexpr (type == 3) // hard clip
    {
        return simd::clamp (u, -1.0f, 1.0f);
    }
    else if constexpr (type == 4) // fuzz
    {
        const auto negative = u < 0.0f;
        auto y = simd::select (negative, simd::splat (0.8f), simd::splat (1.0f))
                 * simd::tanhRational (simd::select (negative, 1.25f * u, u));
        const auto ax = simd::abs (x);
        return simd::select (ax < 0.002f, ax * y / 0.002f, y);
    }
    else if constexpr (type == 5) // fold
    {
        return simd::sinOfEachLane (u);
    }
    else if constexpr (type == 6) // rectify
    {
        const auto th = simd::tanhRational (u);
        return 0.5f * th + 0.5f * (simd::abs (th) - 0.5f);
    }
    else if constexpr (type == 8) // tape
    {
        return u / (simd::abs (u) + 1.0f);
    }
    else if constexpr (type == 9) // sine: of at most pi, so the reduction always holds
    {
        return simd::sinReduced (std::numbers::pi_v<float> * simd::tanhRational (0.5f * u));
    }
    else if constexpr (type == 10) // pedal od
    {
        return simd::tanhRational (u);
    }
    else if constexpr (type == 11) // pedal dist
    {
        const auto u2 = u * u;
        const auto u4 = u2 * u2;
        // (u^8 + 1)^(1/8) as three square roots.
        return u / simd::sqrt (simd::sqrt (simd::sqrt (u4 * u4 + 1.0f)));
    }
    else if constexpr (type == 12) // muffler
    {
        return u / simd::sqrt (u * u + 1.0f);
    }
    else if constexpr (type == 13) // desk
    {
        return simd::tanhRational (u + 0.05f) - 0.049958374f + 0.05f * u;
    }
    else if constexpr (type == 14) // crossover: a dead band that grows with the gain
    {
        const Float4 w = (1.0f - 1.0f / gain) * 0.5f * gain12dB / gain12dBMinusOne * 0.75f;
        const auto narrow = w < 1.0e-4f;
        if (all (narrow))
            return simd::tanhRational (u);
        const auto wide = simd::tanhRational (u - w * simd::tanhRational (u / w));
        return none (narrow) ? wide : simd::select (narrow, simd::tanhRational (u), wide);
    }
    else if constexpr (type == 16) // half rectify
    {
        const auto th = simd::tanhRational (u);
        return 0.3f * th + 0.5f * (th + simd::sqrt (th * th + 1.0e-4f));
    }
    else if constexpr (type == 17) // harmonic
    {
        const auto c = simd::clamp (x / 0.35f, -1.0f, 1.0f);
        const auto m = (gain - 1.0f) / gain12dBMinusOne;
        return 0.35f * (c + m * (0.6f * (4.0f * c * c * c - 3.0f * c) + 0.8f * (2.0f * c * c - 1.0f)));
    }
    else // 7 crush and 15 slew shape elsewhere; their curve is the identity
    {
        return u;
    }
}

/** shape<type> for a type known only at run time (held to 0-17). */
[[nodiscard]] Float4 shapeOf (int type, Float4 x, Float4 gain) noexcept;
} // namespace zarn::audio::curves
