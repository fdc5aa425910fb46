#include "AudioMeasure.h"

#include "engine/Delay.h"
#include "engine/EffectTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kelvane::test;
using zarn::audio::Delay;
using zarn::audio::EffectParams;

namespace
{
constexpr double rate = 48000.0;
constexpr int eighthDotted = 18000; // 0.75 beats at 120 BPM and 48 kHz

EffectParams delayOn (bool pingPong, float feedback)
{
    EffectParams fx;
    fx.delayOn = true;
    fx.delayBeats = 0.75;
    fx.delayFeedback = feedback;
    fx.delayMix = 1.0f; // wet only, so echoes stand alone
    fx.delayHighPass = 0.0f;
    fx.delayLowPass = 1.0f;
    fx.delayPingPong = pingPong;
    return fx;
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Runs x through the delay in 256-sample blocks at 120 BPM. */
Stereo render (Delay& delay, std::vector<float> x, const EffectParams& fx)
{
    Stereo out { std::move (x), {} };
    out.right.assign (out.left.size(), 0.0f);
    for (size_t i = 0; i < out.left.size(); i += 256)
        delay.process (out.left.data() + i, out.right.data() + i, (int) std::min<size_t> (256, out.left.size() - i), fx, 120.0);
    return out;
}

/** A 1 kHz tone burst of 20 ms under a Hann window, starting at sample 0. */
std::vector<float> burst (int total)
{
    std::vector<float> x ((size_t) total, 0.0f);
    for (int n = 0; n < 960; ++n)
        x[(size_t) n] = (float) (0.5 * (1.0 - std::cos (twoPi * n / 960.0)) * std::sin (twoPi * 1000.0 * n / rate));
    return x;
}

/** The level of the echo that starts at `at`, as the burst's 1 kHz amplitude
    (whatever phase the repeats' filters gave it). */
double echoAt (const std::vector<float>& y, int at)
{
    double inPhase = 0.0, quadrature = 0.0, norm = 0.0;
    for (int n = 0; n < 960; ++n)
    {
        const auto window = 0.5 * (1.0 - std::cos (twoPi * n / 960.0));
        const auto w = twoPi * 1000.0 * n / rate;
        inPhase += y[(size_t) (at + n)] * window * std::sin (w);
        quadrature += y[(size_t) (at + n)] * window * std::cos (w);
        norm += window * window * std::sin (w) * std::sin (w);
    }
    return std::hypot (inPhase, quadrature) / norm;
}

/** One round of the repeats' filters at 1 kHz: high-pass 20 Hz, low-pass
    20 kHz. */
double filterGainAt1k()
{
    const auto w = twoPi * 1000.0 / rate;
    const auto highPass = 1.0 - onePoleLowPass (w, onePoleCoefficient (zarn::audio::delayHighPassHz (0.0), rate));
    return std::abs (highPass * onePoleLowPass (w, onePoleCoefficient (zarn::audio::delayLowPassHz (1.0), rate)));
}
} // namespace

TEST (Delay, EchoesFallOnTheBeatDivisionAndDecayByTheFeedback)
{
    const float fb = 0.6f;
    Delay delay;
    delay.prepare (rate);
    ASSERT_EQ (delay.bufferLength(), 312008);

    // An impulse comes back exactly 18000 samples later.
    std::vector<float> impulse (40000, 0.0f);
    impulse[0] = 1.0f;
    const auto echoes = render (delay, impulse, delayOn (false, fb));
    const auto loudest = std::max_element (echoes.left.begin() + 1, echoes.left.begin() + 30000, [] (float a, float b)
                                           { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (loudest - echoes.left.begin(), eighthDotted);
    EXPECT_EQ (delay.delaySamples(), eighthDotted);

    // Each repeat is fb quieter, filtered once more on its way round; the wet
    // gain is sqrt (1 - 0.8 fb^2).
    delay.prepare (rate);
    const auto mono = render (delay, burst (4 * eighthDotted + 1000), delayOn (false, fb));
    const auto wet = std::sqrt (1.0 - 0.8 * fb * fb);
    const auto h = filterGainAt1k();
    for (int k = 1; k <= 3; ++k)
    {
        EXPECT_NEAR (echoAt (mono.left, k * eighthDotted), wet * std::pow (fb, k - 1) * std::pow (h, k), 2.0e-3) << "repeat " << k;
        EXPECT_NEAR (echoAt (mono.right, k * eighthDotted), echoAt (mono.left, k * eighthDotted), 1.0e-6);
    }

    // Ping-pong: left, right, left, right; each pair fb^2 quieter, scaled by
    // sqrt (1 + fb^2).
    delay.prepare (rate);
    const auto pp = render (delay, burst (4 * eighthDotted + 1000), delayOn (true, fb));
    const auto scale = wet * std::sqrt (1.0 + fb * fb);
    EXPECT_NEAR (echoAt (pp.left, eighthDotted), scale * h, 2.0e-3);
    EXPECT_LT (echoAt (pp.right, eighthDotted), 1.0e-6);
    EXPECT_NEAR (echoAt (pp.right, 2 * eighthDotted), scale * h, 2.0e-3);
    EXPECT_LT (echoAt (pp.left, 2 * eighthDotted), 1.0e-6);
    EXPECT_NEAR (echoAt (pp.left, 3 * eighthDotted), scale * fb * fb * h * h, 2.0e-3);
    EXPECT_NEAR (echoAt (pp.right, 4 * eighthDotted), scale * fb * fb * h * h, 2.0e-3);
}

TEST (Delay, TimeFollowsTempoAndDivisionWithinItsBuffer)
{
    Delay delay;
    delay.prepare (rate);
    auto fx = delayOn (false, 0.4f);

    // The longest division at the lowest tempo: 6 s fits the 6.5 s buffer.
    fx.delayBeats = zarn::audio::delayDivisions.back().beats;
    std::vector<float> block (256, 0.0f);
    delay.process (block.data(), nullptr, 256, fx, 5.0);
    EXPECT_NEAR (delay.delaySamples(), 6.0 * rate, 1.0e-6);

    // A tempo change glides the time over 50 ms instead of jumping.
    delay.prepare (rate);
    fx.delayBeats = 0.75;
    delay.process (block.data(), nullptr, 256, fx, 120.0);
    const auto before = delay.delaySamples();
    const auto after = 0.75 * 60.0 / 150.0 * rate;
    std::vector<float> fiftyMs (2400, 0.0f);
    delay.process (fiftyMs.data(), nullptr, 2400, fx, 150.0);
    EXPECT_NEAR ((delay.delaySamples() - after) / (before - after), std::exp (-1.0), 1.0e-3);
}

TEST (Delay, SwitchedOffItFadesClearsAndStartsCleanAgain)
{
    Delay delay;
    delay.prepare (rate);
    auto fx = delayOn (true, 0.9f);
    (void) render (delay, sine (40000, 1000.0, rate, 0.5f), fx);
    EXPECT_TRUE (delay.holdsSound());

    // Off: the repeats still in the buffer fade with the wet gain over 20 ms.
    fx.delayOn = false;
    const auto fading = render (delay, std::vector<float> (9600, 0.0f), fx);
    const auto start = fitTone (fading.left, 0, 48, 1000.0, rate).amplitude;
    const auto oneTimeConstant = fitTone (fading.left, 960, 1008, 1000.0, rate).amplitude;
    EXPECT_GT (start, 0.1);
    EXPECT_NEAR (oneTimeConstant / start, std::exp (-1.0), 0.02);

    // Once both gains are silent the buffers are emptied, so switching on
    // again starts clean.
    EXPECT_FALSE (delay.holdsSound());
    fx.delayOn = true;
    const auto again = render (delay, std::vector<float> (3 * eighthDotted, 0.0f), fx);
    EXPECT_TRUE (std::all_of (again.left.begin(), again.left.end(), [] (float v)
                              { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (again.right.begin(), again.right.end(), [] (float v)
                              { return v == 0.0f; }));
}

TEST (Delay, ANonFiniteSampleDoesNotSilenceLaterRepeats)
{
    Delay delay;
    delay.prepare (rate);
    const auto fx = delayOn (false, 0.5f);
    auto x = burst (2 * eighthDotted + 1000);
    x[2000] = NAN;
    const auto out = render (delay, x, fx);
    EXPECT_TRUE (std::isfinite (out.left[eighthDotted + 2000 + 1]));
    EXPECT_GT (echoAt (out.left, eighthDotted), 0.1);
    EXPECT_GT (echoAt (out.left, 2 * eighthDotted), 0.05);
}
