#include "AudioMeasure.h"

#include "engine/KickDrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

using namespace kelvane::test;
using zarn::audio::KickDrum;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> strikeAndRender (bool style909, float decayMs, int n)
{
    KickDrum kick;
    kick.setSampleRate (rate);
    kick.strike (style909, decayMs);
    std::vector<float> out ((size_t) n, 0.0f);
    for (int i = 0; i < n; i += 512)
        kick.render (out.data() + i, std::min (512, n - i), 1.0f);
    return out;
}

struct Sweep
{
    bool style909;
    double highHz, lowHz, sweepSeconds;
};

void PrintTo (const Sweep& s, std::ostream* os)
{
    *os << (s.style909 ? "909" : "808");
}
} // namespace

class KickSweep : public ::testing::TestWithParam<Sweep>
{
};

TEST_P (KickSweep, PitchFallsExponentiallyFromHighToLow)
{
    // The phase of f(t) = low + (high - low) e^(-t / sweep), advanced before
    // each sample: the sum over samples is the integral over
    // [-dt/2, (k + 1/2) dt] to well within a thousandth of a radian.
    const auto s = GetParam();
    const auto integral = [&] (double t)
    { return twoPi * (s.lowHz * t + (s.highHz - s.lowHz) * s.sweepSeconds * (1.0 - std::exp (-t / s.sweepSeconds))); };
    const auto phaseAt = [&] (double samples)
    { return integral ((samples + 0.5) / rate) - integral (-0.5 / rate); };

    const auto out = strikeAndRender (s.style909, 800.0f, 24000);
    // The 909's click is over after 6 ms; from there every zero crossing
    // falls where the phase passes a multiple of pi.
    int crossings = 0;
    for (int n = (int) (0.007 * rate); n + 1 < (int) out.size(); ++n)
    {
        const auto a = out[(size_t) n], b = out[(size_t) n + 1];
        if ((a < 0.0f) == (b < 0.0f) || a == 0.0f)
            continue;
        const auto at = n + a / (a - b);
        const auto halfTurns = phaseAt (at) / std::numbers::pi;
        ASSERT_NEAR (halfTurns, std::round (halfTurns), 0.005) << "crossing at sample " << at;
        ++crossings;
    }
    // Roughly the low frequency's half periods over half a second.
    EXPECT_GT (crossings, (int) (0.45 * 2.0 * s.lowHz));
}

TEST_P (KickSweep, FallsSixtyDecibelsOverTheDecayTime)
{
    const auto s = GetParam();
    const auto decay = 0.5;
    const auto out = strikeAndRender (s.style909, (float) (decay * 1000.0), (int) (0.7 * rate));

    // A line through the log of the late peaks (where the 909's drive is
    // linear and the sweep is over).
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (int i = (int) (0.25 * rate); i + 1 < (int) out.size(); ++i)
    {
        const auto m = (double) std::abs (out[(size_t) i]);
        if (m > std::abs (out[(size_t) i - 1]) && m >= std::abs (out[(size_t) i + 1]))
        {
            const auto t = i / rate, l = std::log (m);
            n += 1;
            st += t;
            sl += l;
            stt += t * t;
            stl += t * l;
        }
    }
    const auto slope = (n * stl - st * sl) / (n * stt - st * st);
    EXPECT_NEAR (slope * decay * 20.0 / std::log (10.0), -60.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P (Styles,
                          KickSweep,
                          ::testing::Values (Sweep { false, 160.0, 48.0, 0.035 }, Sweep { true, 240.0, 56.0, 0.02 }),
                          [] (const ::testing::TestParamInfo<Sweep>& test)
                          { return std::string (test.param.style909 ? "style909" : "style808"); });

TEST (KickDrum, The909ClicksForSixMilliseconds)
{
    const auto largestStep = [] (const std::vector<float>& y, double from, double to)
    {
        float m = 0.0f;
        for (auto i = (size_t) (from * rate) + 1; i < (size_t) (to * rate); ++i)
            m = std::max (m, std::abs (y[i] - y[i - 1]));
        return m;
    };
    const auto k909 = strikeAndRender (true, 300.0f, 4800);
    const auto k808 = strikeAndRender (false, 300.0f, 4800);
    EXPECT_GT (largestStep (k909, 0.0, 0.003), 0.2f);
    EXPECT_LT (largestStep (k909, 0.0065, 0.1), 0.06f);
    EXPECT_LT (largestStep (k808, 0.0, 0.1), 0.05f);
}

TEST (KickDrum, StopsAfterTwelveTimeConstants)
{
    // 808 at 500 ms: 12 x 0.5 / ln 1000 = 0.8686 s.
    KickDrum kick;
    kick.setSampleRate (rate);
    kick.strike (false, 500.0f);
    EXPECT_DOUBLE_EQ (kick.decayTimeConstant(), 0.5 / std::log (1000.0));
    std::vector<float> out (41600, 0.0f);
    kick.render (out.data(), (int) out.size(), 1.0f);
    EXPECT_TRUE (kick.isActive());
    kick.render (out.data(), 200, 1.0f);
    EXPECT_FALSE (kick.isActive());

    std::vector<float> silent (256, 0.0f);
    kick.render (silent.data(), 256, 1.0f);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float v)
                              { return v == 0.0f; }));

    // The decay is held to 50-2500 ms.
    kick.strike (true, 10.0f);
    EXPECT_DOUBLE_EQ (kick.decayTimeConstant(), 0.05 / std::log (1000.0));
    kick.strike (true, 9000.0f);
    EXPECT_DOUBLE_EQ (kick.decayTimeConstant(), 2.5 / std::log (1000.0));
}
