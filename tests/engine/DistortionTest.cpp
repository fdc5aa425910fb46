#include "AudioMeasure.h"

#include "engine/EffectTables.h"
#include "engine/Effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace kelvane::test;
using zarn::audio::EffectParams;
using zarn::audio::Effects;

namespace
{
constexpr double rate = 48000.0;

EffectParams distortion (int type, float drive, float mix)
{
    EffectParams fx;
    fx.distOn = true;
    fx.distType = type;
    fx.distDrive = drive;
    fx.distMix = mix;
    fx.distTone = 1.0f;
    return fx;
}

std::vector<float> run (Effects& effects, const std::vector<float>& x, float inputGain = 1.0f)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = effects.distortSample (x[i], inputGain);
    return y;
}
} // namespace

TEST (Distortion, OffPassesTheInputBitForBit)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::vector<float> x (4800);
    for (auto& v : x)
        v = sample (random);

    // Off by its switch, or on but not the instance that works (pre- or
    // post-filter).
    for (const auto enable : { true, false })
    {
        Effects effects;
        effects.prepare (rate);
        auto fx = distortion (0, 0.8f, 1.0f);
        fx.distOn = ! enable;
        effects.beginDistortion (fx, enable);
        EXPECT_EQ (run (effects, x, 0.3f), x);
    }

    // Switched off after playing: once the 20 ms ramp has run out, the input
    // passes untouched again.
    Effects effects;
    effects.prepare (rate);
    effects.beginDistortion (distortion (4, 0.8f, 1.0f), true);
    EXPECT_NE (run (effects, x), x);
    effects.beginDistortion (distortion (4, 0.8f, 1.0f), false);
    (void) run (effects, std::vector<float> (12000, 0.1f));
    EXPECT_EQ (run (effects, x), x);
}

TEST (Distortion, WetPathAndDryPathLineUp)
{
    // Hard clip at drive 0 is linear at this level and its compensation is 1,
    // so with the 303 flag (no band split, no automatic gain) the wet path is
    // the oversampler's pure delay of 15 samples, then the tone low-pass and
    // the DC blocker.
    const double f = 1000.0;
    const auto w = twoPi * f / rate;
    const auto x = sine (24000, f, rate, 0.25f);

    auto fx = distortion (3, 0.0f, 1.0f);
    fx.distortion303 = true;
    Effects effects;
    effects.prepare (rate);
    effects.beginDistortion (fx, true);
    ASSERT_NEAR (effects.compensation (3, 0.0f), 1.0f, 1.0e-5f);

    const auto toneCoef = onePoleCoefficient (16000.0, rate);
    const auto dcBlocker = (1.0 - zInverse (w)) / (1.0 - 0.9995 * zInverse (w));
    const auto wetExpected = std::polar (1.0, -15.0 * w) * onePoleLowPass (w, toneCoef) * dcBlocker;
    const auto wet = fitTone (run (effects, x), 12000, 24000, f, rate);
    EXPECT_NEAR (db (wet.amplitude / 0.25), db (std::abs (wetExpected)), 0.05);
    EXPECT_NEAR (phaseDifference (wet.phase, std::arg (wetExpected)), 0.0, 0.003);

    // Mix 0: the dry signal through its 15-sample ring and the all-pass
    // (about 15.1 samples at low frequencies), not the raw input.
    fx.distMix = 0.0f;
    effects.prepare (rate);
    effects.beginDistortion (fx, true);
    const auto c = 0.81818175;
    const auto dryExpected = std::polar (1.0, -15.0 * w) * (c + zInverse (w)) / (1.0 + c * zInverse (w));
    const auto dry = fitTone (run (effects, x), 12000, 24000, f, rate);
    EXPECT_NEAR (dry.amplitude, 0.25, 1.0e-4);
    EXPECT_NEAR (phaseDifference (dry.phase, std::arg (dryExpected)), 0.0, 1.0e-4);
    EXPECT_NEAR (-dry.phase / w, Effects::dryDelaySamples, 0.01);

    // Crush mixes against the undelayed input.
    fx.distType = Effects::crushType;
    effects.prepare (rate);
    effects.beginDistortion (fx, true);
    EXPECT_EQ (run (effects, x), x);
}

TEST (Distortion, CrushAtFullDriveHoldsFourLevelsPerUnitForSixteenSamples)
{
    auto fx = distortion (Effects::crushType, 1.0f, 1.0f);
    fx.distortion303 = true; // no automatic gain, so the tail can be undone
    Effects effects;
    effects.prepare (rate);
    effects.beginDistortion (fx, true);

    const auto x = sine (4800, 50.0, rate, 0.9f);
    const auto out = run (effects, x);

    // Undo the DC blocker and the tone low-pass to recover what the crusher
    // held.
    const auto k = onePoleCoefficient (16000.0, rate);
    std::vector<double> held (out.size());
    double tone = 0.0, previousOut = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const auto nextTone = tone + (out[n] - 0.9995 * previousOut);
        held[n] = tone + (nextTone - tone) / k;
        tone = nextTone;
        previousOut = out[n];
    }

    const auto step = 0.25 * effects.compensation (Effects::crushType, 1.0f);
    int changes = 0;
    for (size_t n = 1; n < held.size(); ++n)
    {
        const auto levels = held[n] / step;
        ASSERT_NEAR (levels, std::round (levels), 1.0e-3) << "sample " << n;
        if (std::abs (held[n] - held[n - 1]) > 0.5 * step)
        {
            ++changes;
            // The counter reaches 16 on the 16th sample: new values appear
            // at samples 15, 31, 47, ...
            ASSERT_EQ (n % 16, 15u) << "sample " << n;
        }
    }
    EXPECT_GT (changes, 20);
}

TEST (Distortion, CompensationEntriesStayWithinTheirBounds)
{
    Effects effects;
    effects.prepare (44100.0);
    for (int type = 0; type < Effects::numTypes; ++type)
        for (int j = 0; j <= Effects::compensationSteps; ++j)
        {
            const auto c = effects.compensation (type, (float) j / Effects::compensationSteps);
            EXPECT_GE (c, 0.05f) << zarn::audio::distortionTypes[(size_t) type].name << " at step " << j;
            EXPECT_LE (c, 4.0f) << zarn::audio::distortionTypes[(size_t) type].name << " at step " << j;
        }
    // A ramp that the curve passes unchanged keeps its level.
    EXPECT_NEAR (effects.compensation (3, 0.0f), 1.0f, 1.0e-5f);
}

TEST (Distortion, EveryTypeStaysFiniteAndBoundedAtFullScale)
{
    const auto x = sine (4800, 110.0, rate, 1.0f);
    for (int type = 0; type < Effects::numTypes; ++type)
        for (const auto model303 : { false, true })
            for (const auto drive : { 0.0f, 1.0f })
            {
                auto fx = distortion (type, drive, 1.0f);
                fx.distortion303 = model303;
                fx.distortionVoicing = 2;
                fx.distTone = 0.3f;
                Effects effects;
                effects.prepare (rate);
                effects.beginDistortion (fx, true);
                const auto y = run (effects, x);
                const auto peak = std::accumulate (y.begin(), y.end(), 0.0f, [] (float m, float v)
                                                   { return std::isfinite (v) ? std::max (m, std::abs (v)) : INFINITY; });
                EXPECT_LT (peak, 8.0f) << zarn::audio::distortionTypes[(size_t) type].name << " drive " << drive << (model303 ? " 303" : "");
                EXPECT_GT (peak, 0.01f) << zarn::audio::distortionTypes[(size_t) type].name << " drive " << drive << (model303 ? " 303" : "");
            }
}

TEST (Distortion, ABlockAtOnceIsEverySampleInTurnBitForBit)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    auto x = sine (2400, 97.0, rate, 0.8f);
    for (auto& v : x)
        v += noise (random);

    // Every type, both models, with the drive, mix and voicing gliding
    // between blocks of odd lengths (longer and shorter than the shaper's
    // stretch), switched on, then off and on again.
    const int lengths[] = { 1, 7, 64, 65, 200, 256, 3 };
    for (int type = 0; type < Effects::numTypes; ++type)
    {
        for (const auto model303 : { false, true })
        {
            Effects bySample, byBlock;
            bySample.prepare (rate);
            byBlock.prepare (rate);
            size_t at = 0;
            for (int block = 0; at < x.size(); ++block)
            {
                auto fx = distortion (type, block % 3 == 0 ? 0.2f : 0.9f, block % 2 == 0 ? 1.0f : 0.6f);
                fx.distOn = block % 5 != 3;
                fx.distortion303 = model303;
                fx.distortionVoicing = block % 4 < 2 ? 2 : 1;
                fx.distTone = 0.5f;
                bySample.beginDistortion (fx, true);
                byBlock.beginDistortion (fx, true);

                const auto n = std::min ((size_t) lengths[(size_t) block % std::size (lengths)], x.size() - at);
                std::vector<float> wanted (x.begin() + (long) at, x.begin() + (long) (at + n));
                auto got = wanted;
                for (auto& v : wanted)
                    v = bySample.distortSample (v, 0.3f);
                byBlock.distortBlock (got.data(), (int) n, 0.3f);
                ASSERT_EQ (got, wanted) << zarn::audio::distortionTypes[(size_t) type].name << (model303 ? " 303" : "") << ", block " << block;
                at += n;
            }
        }
    }
}

TEST (Distortion, ABlockAtOnceIsEverySampleInTurnOnceTheGlidesRest)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    std::uniform_int_distribution<int> length (1, 2000);
    auto x = sine (5 * 24000, 61.0, rate, 0.7f);
    for (auto& v : x)
        v += noise (random);

    // Each setting holds for half a second, long enough for the on, drive,
    // mix and voicing glides to come to rest (the block path then leaves them
    // out). The distortion starts off, is on, fades out and comes back on;
    // the blocks have random lengths.
    for (int type = 0; type < Effects::numTypes; ++type)
    {
        for (const auto model303 : { false, true })
        {
            Effects bySample, byBlock;
            bySample.prepare (rate);
            byBlock.prepare (rate);
            for (size_t at = 0; at < x.size();)
            {
                const auto stretch = (int) (at / 24000);
                auto fx = distortion (type, stretch % 2 == 0 ? 0.3f : 0.8f, 0.7f);
                fx.distOn = stretch != 0 && stretch != 2;
                fx.distortion303 = model303;
                fx.distortionVoicing = stretch == 3 ? 2 : 1;
                fx.distTone = 0.4f;
                bySample.beginDistortion (fx, true);
                byBlock.beginDistortion (fx, true);

                const auto n = std::min ((size_t) length (random), std::min (x.size(), (size_t) (stretch + 1) * 24000) - at);
                std::vector<float> wanted (x.begin() + (long) at, x.begin() + (long) (at + n));
                auto got = wanted;
                for (auto& v : wanted)
                    v = bySample.distortSample (v, 1.0f);
                byBlock.distortBlock (got.data(), (int) n, 1.0f);
                ASSERT_EQ (got, wanted) << zarn::audio::distortionTypes[(size_t) type].name << (model303 ? " 303" : "") << " at sample " << at;
                at += n;
            }
        }
    }
}
