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
