#include "AudioMeasure.h"

#include "engine/Equaliser.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvane::test;
using zarn::audio::EffectParams;
using zarn::audio::Equaliser;

namespace
{
constexpr double rate = 48000.0;

/** The audio-EQ-cookbook response of the five bands for `fx`, at f Hz. */
Complex cookbook (const EffectParams& fx, double f)
{
    const auto w = twoPi * f / rate;
    const auto omega = [] (double hz)
    { return twoPi * std::min (0.45 * rate, hz) / rate; };

    const auto pass = [&] (double hz, bool high)
    {
        const auto w0 = omega (hz), c = std::cos (w0), alpha = std::sin (w0) / (2.0 / std::sqrt (2.0));
        return high ? biquadResponse (w, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha)
                    : biquadResponse (w, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    };
    const auto shelf = [&] (double hz, double gainDb, bool high)
    {
        const auto w0 = omega (hz), c = std::cos (w0), a = std::pow (10.0, gainDb / 40.0);
        const auto alpha = std::sin (w0) / 2.0 * std::sqrt (2.0), t = 2.0 * std::sqrt (a) * alpha;
        const auto s = high ? -1.0 : 1.0; // the high shelf mirrors the signs of the cosine terms
        return biquadResponse (w,
                               a * ((a + 1) - s * (a - 1) * c + t),
                               s * 2 * a * ((a - 1) - s * (a + 1) * c),
                               a * ((a + 1) - s * (a - 1) * c - t),
                               (a + 1) + s * (a - 1) * c + t,
                               -s * 2 * ((a - 1) + s * (a + 1) * c),
                               (a + 1) + s * (a - 1) * c - t);
    };
    const auto peak = [&] (double hz, double gainDb, double q)
    {
        const auto w0 = omega (hz), c = std::cos (w0), a = std::pow (10.0, gainDb / 40.0), alpha = std::sin (w0) / (2 * q);
        return biquadResponse (w, 1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    };

    return pass (fx.eqLowCutHz, true) * shelf (fx.eqLowShelfHz, fx.eqLowShelfDb, false)
           * peak (fx.eqMidHz, fx.eqMidDb, fx.eqMidQ) * shelf (fx.eqHighShelfHz, fx.eqHighShelfDb, true)
           * pass (fx.eqHighCutHz, false);
}

/** The gain in dB of the EQ for a sine at f Hz, measured once settled. */
double measuredDb (const EffectParams& fx, double f)
{
    Equaliser eq;
    eq.prepare (rate);
    auto x = sine (19200, f, rate, 0.5f);
    for (size_t i = 0; i < x.size(); i += 256)
        eq.process (x.data() + i, (int) std::min<size_t> (256, x.size() - i), fx);
    return db (fitTone (x, 9600, 19200, f, rate).amplitude / 0.5);
}

EffectParams shaped()
{
    EffectParams fx;
    fx.eqOn = true;
    fx.eqLowCutHz = 60.0f;
    fx.eqHighCutHz = 12000.0f;
    fx.eqLowShelfHz = 150.0f;
    fx.eqLowShelfDb = 6.0f;
    fx.eqMidHz = 1200.0f;
    fx.eqMidDb = -9.0f;
    fx.eqMidQ = 2.5f;
    fx.eqHighShelfHz = 4000.0f;
    fx.eqHighShelfDb = 4.5f;
    return fx;
}
} // namespace

TEST (Equaliser, MagnitudeFollowsTheCookbookBiquads)
{
    const auto fx = shaped();
    for (const auto f : { 40.0, 60.0, 150.0, 400.0, 1200.0, 2500.0, 4000.0, 9000.0, 12000.0, 18000.0 })
        EXPECT_NEAR (measuredDb (fx, f), db (std::abs (cookbook (fx, f))), 0.05) << f << " Hz";

    // The points the formulas fix: a peak gives its gain at its centre, a
    // 12 dB/octave cut with Q 1/sqrt 2 is 3 dB down at its corner.
    EffectParams peak;
    peak.eqOn = true;
    peak.eqMidHz = 2000.0f;
    peak.eqMidDb = 7.5f;
    peak.eqMidQ = 4.0f;
    EXPECT_NEAR (measuredDb (peak, 2000.0), 7.5, 0.05);

    EffectParams cut;
    cut.eqOn = true;
    cut.eqLowCutHz = 400.0f;
    EXPECT_NEAR (measuredDb (cut, 400.0), -3.01, 0.05);
}

TEST (Equaliser, SwitchingOffFadesToTheDrySignalThenSkips)
{
    Equaliser eq;
    eq.prepare (rate);
    auto fx = shaped();
    auto x = sine (2400, 1200.0, rate, 0.5f);
    eq.process (x.data(), (int) x.size(), fx);

    // 20 ms crossfade: one time constant after the switch, e^-1 of the EQ
    // remains beside the dry signal.
    fx.eqOn = false;
    auto y = sine (990, 1200.0, rate, 0.5f);
    const auto input = y;
    eq.process (y.data(), (int) y.size(), fx);
    const auto expected = std::abs (1.0 + std::exp (-1.0) * (cookbook (shaped(), 1200.0) - 1.0));
    EXPECT_NEAR (fitTone (y, 930, 990, 1200.0, rate).amplitude / 0.5, expected, 0.01);

    auto z = sine (48000, 1200.0, rate, 0.5f);
    eq.process (z.data(), (int) z.size(), fx);
    auto later = input;
    eq.process (later.data(), (int) later.size(), fx);
    EXPECT_EQ (later, input);
}
