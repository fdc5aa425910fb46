#pragma once

// Four floats in one vector register, through the compiler's vector
// extension (SSE on x86-64, NEON on ARM, plain code elsewhere), and the few
// functions the distortion's oversampled shaper needs on them. Pure
// arithmetic: safe on any thread, allocates nothing.

#include <cstring>

namespace zarn::audio::simd
{
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

[[nodiscard]] inline Float4 load (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

[[nodiscard]] inline Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }

[[nodiscard]] inline float sum (Float4 v) noexcept { return (v[0] + v[2]) + (v[1] + v[3]); }

[[nodiscard]] inline Float4 select (Int4 mask, Float4 yes, Float4 no) noexcept { return mask ? yes : no; }

[[nodiscard]] inline Float4 abs (Float4 v) noexcept { return select (v < 0.0f, -v, v); }

[[nodiscard]] inline Float4 clamp (Float4 v, float low, float high) noexcept
{
    return select (v < low, splat (low), select (v > high, splat (high), v));
}

/** e^x, for float x (held to about -87 to 88 so that the result stays a
    normal float), within about one unit in the last place: the reduction by
    ln 2 in two parts and the degree-5 polynomial of the Cephes library. */
[[nodiscard]] inline Float4 exp (Float4 x) noexcept
{
    x = clamp (x, -87.3f, 88.7f);

    // n = floor (x / ln 2 + 1/2)
    const auto scaled = x * 1.44269504088896341f + 0.5f;
    auto n = __builtin_convertvector(scaled, Int4);
    n += (Int4) (__builtin_convertvector(n, Float4) > scaled);
    const auto nf = __builtin_convertvector(n, Float4);

    const auto r = x - nf * 0.693359375f - nf * -2.12194440e-4f;
    const auto z = r * r;
    auto p = 1.9875691500e-4f * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * z + r + 1.0f;

    // p x 2^n, building 2^n from its exponent bits.
    Float4 twoToN;
    const Int4 bits = (n + 127) << 23;
    std::memcpy (&twoToN, &bits, sizeof (twoToN));
    return p * twoToN;
}

/** tanh x within a few units in the last place: the odd polynomial of the
    Cephes library below |x| = 0.625, 1 - 2 / (e^2|x| + 1) with the sign
    above it. */
[[nodiscard]] inline Float4 tanh (Float4 x) noexcept
{
    const auto a = abs (x);

    const auto z = x * x;
    auto small = -5.70498872745e-3f * z + 2.06390887954e-2f;
    small = small * z - 5.37397155531e-2f;
    small = small * z + 1.33314422036e-1f;
    small = small * z - 3.33332819422e-1f;
    small = small * z * x + x;

    const auto large = 1.0f - 2.0f / (exp (2.0f * a) + 1.0f);
    return select (a < 0.625f, small, select (x < 0.0f, -large, large));
}
} // namespace zarn::audio::simd
