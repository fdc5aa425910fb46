#pragma once

// Four floats in one vector register, through the compiler's vector
// extension (SSE on x86-64, NEON on ARM, plain code elsewhere), and the few
// functions the distortion's oversampled shaper needs on them. Pure
// arithmetic: safe on any thread, allocates nothing.

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

/** v held to [low, high] lane by lane; a NaN stays NaN. */
[[nodiscard]] inline Float4 clamp (Float4 v, float low, float high) noexcept
{
#if defined(__SSE__)
    // The minimum and maximum return their second operand when either is NaN
    // (or both are zeros): v itself, as the comparisons below would.
    return (Float4) _mm_min_ps (_mm_set1_ps (high), _mm_max_ps (_mm_set1_ps (low), (__m128) v));
#else
    return select (v < low, splat (low), select (v > high, splat (high), v));
#endif
}

/** Whether any lane of a comparison's mask is set. */
[[nodiscard]] inline bool any (Int4 mask) noexcept
{
#if defined(__SSE__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

/** The square root of each lane, exactly as std::sqrt gives it. */
[[nodiscard]] inline Float4 sqrt (Float4 x) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_sqrt_ps ((__m128) x);
#else
    for (int i = 0; i < 4; ++i)
        x[i] = std::sqrt (x[i]);
    return x;
#endif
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
/** Where float tanh reaches 1 to the last bit: the rational tanh below holds
    its input to this. */
constexpr float tanhRationalLimit = 7.90531110763549805f;

/** The rational tanh's own function, for a value (one float or four) already
    held to +-tanhRationalLimit: the pedals' saturators and the shapers share
    it, so both give the same curve to the bit. */
template <typename Value>
[[nodiscard]] inline Value tanhRationalHeld (Value x) noexcept
{
    const auto x2 = x * x;
    auto p = x2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = x2 * p + -8.60467152213735e-11f;
    p = x2 * p + 5.12229709037114e-08f;
    p = x2 * p + 1.48572235717979e-05f;
    p = x2 * p + 6.37261928875436e-04f;
    p = x2 * p + 4.89352455891786e-03f;
    p = x * p;
    auto q = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = x2 * q + 2.26843463243900e-03f;
    q = x2 * q + 4.89352518554385e-03f;
    return p / q;
}

/** tanh x by a rational function (odd degree-13 numerator over even degree-6
    denominator) on x held to +-7.9, where float tanh is 1 to the last bit:
    within 6 units in the last place of the exact value and 1e-6 of it
    relatively, exact at 0 and odd. About half the work of tanh() above, for
    shapers that apply it to every oversampled value. */
[[nodiscard]] inline Float4 tanhRational (Float4 x) noexcept
{
    return tanhRationalHeld (clamp (x, -tanhRationalLimit, tanhRationalLimit));
}

/** sin x within about 1.5e-7 of the exact value for |x| up to 8192, by the
    reduction by pi/2 in three parts and the sine and cosine polynomials of
    the Cephes library; a NaN gives NaN. Beyond 8192 the reduction loses its
    precision: sin() below takes the library's sine there. */
[[nodiscard]] inline Float4 sinReduced (Float4 x) noexcept
{
    // j = x / (pi/2) rounded to the nearest whole number (the magic number
    // 1.5 x 2^23 rounds it), and r = x - j pi/2 within +-pi/4.
    constexpr auto magic = 12582912.0f;
    const auto jf = (x * 0.636619772367581343f + magic) - magic;
    const auto j = __builtin_convertvector(jf, Int4);
    const auto r = ((x - jf * 1.5703125f) - jf * 4.837512969970703125e-4f) - jf * 7.54978995489188216e-8f;
    const auto z = r * r;

    auto sine = -1.9515295891e-4f * z + 8.3321608736e-3f;
    sine = sine * z - 1.6666654611e-1f;
    sine = sine * z * r + r;
    auto cosine = 2.443315711809948e-5f * z - 1.388731625493765e-3f;
    cosine = cosine * z + 4.166664568298827e-2f;
    cosine = cosine * z * z - 0.5f * z + 1.0f;

    // Odd quadrants take the cosine; the third and fourth are negative.
    const auto y = select ((j & 1) != 0, cosine, sine);
    return select ((j & 2) != 0, -y, y);
}

/** sin x within about 1.5e-7 of the exact value for |x| up to 8192 (see
    sinReduced). Beyond that (or for a value that is not a number) the lanes
    go through std::sin one by one. */
[[nodiscard]] inline Float4 sin (Float4 x) noexcept
{
    if (any ((abs (x) <= 8192.0f) == 0)) // also every NaN
    {
        for (int i = 0; i < 4; ++i)
            x[i] = std::sin (x[i]);
        return x;
    }
    return sinReduced (x);
}

/** sin() with every lane on its own: a lane past the reduction's range (or
    not a number) takes the library's sine and the others keep the
    polynomial, so that a lane's value never depends on its neighbours. */
[[nodiscard]] inline Float4 sinOfEachLane (Float4 x) noexcept
{
    const auto outside = (abs (x) <= 8192.0f) == 0; // also every NaN
    if (! any (outside))
        return sinReduced (x);

    auto y = sinReduced (select (outside, splat (0.0f), x));
    for (int i = 0; i < 4; ++i)
        if (outside[i] != 0)
            y[i] = std::sin (x[i]);
    return y;
}
} // namespace zarn::audio::simd
