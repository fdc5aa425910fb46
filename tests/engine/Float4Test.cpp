#include "engine/Float4.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarn::audio;

TEST (Float4, ExpAndTanhAreFloatAccurate)
{
    // Within 3 units in the last place of the exact value (as the system's
    // own float functions are), over the range the shaper meets and past it.
    const auto ulps = [] (double got, double exact)
    { return std::abs (got - exact) / (std::nextafter ((float) std::abs (exact), INFINITY) - (float) std::abs (exact)); };
    double worstExp = 0.0, worstTanh = 0.0;
    for (double x = -80.0; x <= 80.0; x += 0.000731)
    {
        const auto f = (float) x;
        const auto v = simd::splat (f);
        worstExp = std::max (worstExp, ulps (simd::exp (v)[1], std::exp ((double) f)));
        if (std::abs (f) < 30.0f)
            worstTanh = std::max (worstTanh, ulps (simd::tanh (v)[2], std::tanh ((double) f)));
    }
    EXPECT_LT (worstExp, 3.0);
    EXPECT_LT (worstTanh, 3.0);

    // Each lane on its own, and the ends of the range.
    const auto t = simd::tanh (simd::Float4 { -1000.0f, -0.3f, 0.0f, 1000.0f });
    EXPECT_EQ (t[0], -1.0f);
    EXPECT_NEAR (t[1], std::tanh (-0.3f), 1.0e-7f);
    EXPECT_EQ (t[2], 0.0f);
    EXPECT_EQ (t[3], 1.0f);
}

TEST (Float4, RationalTanhSineAndSquareRootFollowTheExactValues)
{
    double worstTanh = 0.0, worstSin = 0.0;
    for (double x = -200.0; x <= 200.0; x += 0.000377)
    {
        const auto f = (float) x;
        const auto v = simd::splat (f);
        worstSin = std::max (worstSin, std::abs (simd::sin (v)[3] - std::sin ((double) f)));
        if (f != 0.0f && std::abs (f) < 30.0f)
            worstTanh = std::max (worstTanh, std::abs (simd::tanhRational (v)[0] - std::tanh ((double) f)) / std::abs (std::tanh ((double) f)));
        EXPECT_EQ (simd::sqrt (simd::splat (std::abs (f)))[1], std::sqrt (std::abs (f)));
    }
    EXPECT_LT (worstTanh, 1.0e-6);
    EXPECT_LT (worstSin, 1.5e-7);

    const auto t = simd::tanhRational (simd::Float4 { -1000.0f, -0.3f, 0.0f, 1000.0f });
    EXPECT_EQ (t[0], -1.0f);
    EXPECT_EQ (t[1], -simd::tanhRational (simd::splat (0.3f))[0]);
    EXPECT_EQ (t[2], 0.0f);
    EXPECT_EQ (t[3], 1.0f);

    // Past the reduction's range, and for infinities and NaN, the lanes
    // take the library's sine.
    const auto s = simd::sin (simd::Float4 { 1.0e6f, 0.5f, INFINITY, NAN });
    EXPECT_EQ (s[0], std::sin (1.0e6f));
    EXPECT_EQ (s[1], std::sin (0.5f));
    EXPECT_TRUE (std::isnan (s[2]) && std::isnan (s[3]));
}
