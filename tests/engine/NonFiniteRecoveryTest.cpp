// A NaN or an infinity that reaches the sound (a host's parameter value, a
// sample gone wrong upstream) silences at most the block it came in: the
// parameter reader takes a non-finite value as the default, and the
// distortion (every type), the EQ and the classic filter clear their state
// when it is no longer finite. Without that one bad value kept them silent
// until the next prepare.

#include "AudioMeasure.h"
#include "ParamHost.h"

#include "engine/Effects.h"
#include "engine/Equaliser.h"
#include "engine/ParameterReader.h"
#include "engine/PreviewEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace kelvane::test;
using zarn::audio::EffectParams;
using zarn::audio::Effects;
using zarn::audio::Equaliser;
using zarn::audio::PreviewEngine;
using zarn::audio::PreviewParams;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

unsigned recoverySeed()
{
    if (const char* text = std::getenv ("KELVANE_RECOVERY_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20260402u;
}

bool allFinite (const std::vector<float>& y)
{
    return std::all_of (y.begin(), y.end(), [] (float v)
                        { return std::isfinite (v); });
}

float peakOf (const std::vector<float>& y)
{
    float m = 0.0f;
    for (auto v : y)
        m = std::max (m, std::abs (v));
    return m;
}

EffectParams distortion (int type)
{
    EffectParams fx;
    fx.distOn = true;
    fx.distType = type;
    fx.distDrive = 0.7f;
    fx.distMix = 1.0f;
    fx.distTone = 0.8f;
    return fx;
}

EffectParams shapedEq()
{
    EffectParams fx;
    fx.eqOn = true;
    fx.eqLowCutHz = 40.0f;
    fx.eqHighCutHz = 15000.0f;
    fx.eqLowShelfHz = 150.0f;
    fx.eqLowShelfDb = 4.0f;
    fx.eqMidHz = 1000.0f;
    fx.eqMidDb = -6.0f;
    fx.eqMidQ = 1.5f;
    fx.eqHighShelfHz = 5000.0f;
    fx.eqHighShelfDb = 3.0f;
    return fx;
}

/** One block of the distortion over a sine, sample by sample or as a block. */
std::vector<float> distortBlock (Effects& effects, const EffectParams& fx, std::vector<float> x, bool asBlock)
{
    effects.beginDistortion (fx, true);
    if (asBlock)
        effects.distortBlock (x.data(), (int) x.size(), 1.0f);
    else
        for (auto& v : x)
            v = effects.distortSample (v, 1.0f);
    return x;
}
} // namespace

TEST (NonFiniteRecovery, TheParameterReaderTakesANonFiniteValueAsTheDefault)
{
    ParamHost host;
    const zarn::params::Reader reader { host.calibration, host.model, host.state };

    struct Case
    {
        const char* id;
        float (*of) (const zarn::params::Reader&);
    };
    const Case cases[] = {
        { "resonance", [] (const zarn::params::Reader& r) { return r.read().resonance; } },
        { "level", [] (const zarn::params::Reader& r) { return r.read().levelDb; } },
        { "fxDrive", [] (const zarn::params::Reader& r) { return r.readEffects().distDrive; } },
        { "eqMidGain", [] (const zarn::params::Reader& r) { return r.readEffects().eqMidDb; } },
        { "eqLowCut", [] (const zarn::params::Reader& r) { return r.readEffects().eqLowCutHz; } },
        { "fxDelayFeedback", [] (const zarn::params::Reader& r) { return r.readEffects().delayFeedback; } },
    };

    for (const auto& c : cases)
    {
        auto& p = host.param (c.id);
        const auto fallback = p.convertFrom0to1 (p.getDefaultValue());
        p.setValueNotifyingHost (notANumber);
        EXPECT_FLOAT_EQ (c.of (reader), fallback) << c.id;

        // An infinity the parameter holds to an end of its range.
        for (const auto bad : { infinite, -infinite })
        {
            p.setValueNotifyingHost (bad);
            EXPECT_TRUE (std::isfinite (c.of (reader))) << c.id << " " << bad;
        }

        // A finite value is taken as it comes again.
        p.setValueNotifyingHost (0.25f);
        EXPECT_FLOAT_EQ (c.of (reader), p.convertFrom0to1 (0.25f)) << c.id;
        p.setValueNotifyingHost (p.getDefaultValue());
    }
}

TEST (NonFiniteRecovery, EveryDistortionTypeSoundsAgainTheBlockAfterANonFiniteSample)
{
    const auto x = sine (block, 110.0, rate, 0.5f);
    for (int type = 0; type < Effects::numTypes; ++type)
    {
        for (const auto bad : { notANumber, infinite })
        {
            for (const auto asBlock : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << "type " << type << ", " << bad << (asBlock ? ", a block at once" : ", sample by sample"));
                Effects effects;
                effects.prepare (rate);
                const auto fx = distortion (type);
                (void) distortBlock (effects, fx, x, asBlock);

                auto broken = x;
                broken[100] = bad;
                (void) distortBlock (effects, fx, broken, asBlock);

                // The block after starts from rest; the one after that is
                // the distortion as before.
                const auto next = distortBlock (effects, fx, x, asBlock);
                EXPECT_TRUE (allFinite (next));
                const auto after = distortBlock (effects, fx, x, asBlock);
                EXPECT_TRUE (allFinite (after));
                EXPECT_GT (peakOf (after), 1.0e-3f);
            }
        }
    }
}

TEST (NonFiniteRecovery, TheDistortionSoundsAgainOnceANonFiniteDriveIsFiniteAgain)
{
    const auto x = sine (block, 110.0, rate, 0.5f);
    for (int type = 0; type < Effects::numTypes; ++type)
    {
        SCOPED_TRACE (type);
        Effects effects;
        effects.prepare (rate);
        auto fx = distortion (type);
        (void) distortBlock (effects, fx, x, true);
        fx.distDrive = notANumber;
        fx.distMix = infinite;
        (void) distortBlock (effects, fx, x, true);
        (void) distortBlock (effects, fx, x, false);

        fx = distortion (type);
        (void) distortBlock (effects, fx, x, true);
        const auto after = distortBlock (effects, fx, x, true);
        EXPECT_TRUE (allFinite (after));
        EXPECT_GT (peakOf (after), 1.0e-3f);
    }
}

TEST (NonFiniteRecovery, TheEqualiserSoundsAgainTheBlockAfterANonFiniteSampleOrGain)
{
    const auto x = sine (block, 440.0, rate, 0.5f);
    const auto run = [&x] (Equaliser& eq, const EffectParams& fx, std::optional<float> bad = {})
    {
        auto y = x;
        if (bad.has_value())
            y[37] = *bad;
        eq.process (y.data(), (int) y.size(), fx);
        return y;
    };

    for (const auto bad : { notANumber, infinite })
    {
        SCOPED_TRACE (bad);
        Equaliser eq;
        eq.prepare (rate);
        (void) run (eq, shapedEq());
        (void) run (eq, shapedEq(), bad);
        auto y = run (eq, shapedEq());
        EXPECT_TRUE (allFinite (y));
        EXPECT_GT (peakOf (y), 0.1f);

        // A gain that is not finite for a block: its glide would hold it.
        auto fx = shapedEq();
        fx.eqMidDb = bad;
        (void) run (eq, fx);
        (void) run (eq, shapedEq());
        y = run (eq, shapedEq());
        EXPECT_TRUE (allFinite (y));
        EXPECT_GT (peakOf (y), 0.1f);
    }
}

TEST (NonFiniteRecovery, TheClassicFilterSoundsAgainAfterANonFiniteSampleOrResonance)
{
    PreviewParams p;
    p.filter303 = false;
    p.resonance = 0.8f;
    PreviewEngine engine;
    engine.prepare (rate, p);
    engine.noteOn (40, false);
    std::vector<float> out (block);
    engine.render (out.data(), block);
    ASSERT_FALSE (engine.isClassicLadderAtRest());

    // A sample that is not finite: silent, and the ladder starts from rest.
    const auto constants = engine.blockConstants();
    EXPECT_EQ (engine.voiceSample (notANumber, 1.0f, constants), 0.0f);
    EXPECT_TRUE (engine.isClassicLadderAtRest());
    const auto next = engine.voiceSample (0.5f, 1.0f, constants);
    EXPECT_TRUE (std::isfinite (next));
    EXPECT_NE (next, 0.0f);

    // A resonance that is not finite for a block, then finite again.
    engine.params.resonance = notANumber;
    engine.render (out.data(), block);
    engine.params.resonance = 0.8f;
    for (int b = 0; b < 4; ++b)
        engine.render (out.data(), block);
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (peakOf (out), 1.0e-3f);
}

TEST (NonFiniteRecovery, AnyMixOfNonFiniteSamplesAndSettingsLeavesTheChainSounding)
{
    const auto seed = recoverySeed();
    std::printf ("non-finite recovery seed %u (KELVANE_RECOVERY_SEED)\n", seed);
    SCOPED_TRACE (seed);
    juce::Random random ((juce::int64) seed);

    // The voice (classic filter), a distortion before it, the distortion
    // after it and the EQ, as the callback chains them.
    PreviewParams voiceParams;
    voiceParams.filter303 = false;
    PreviewEngine voice;
    Effects pre, post;
    Equaliser eq;
    pre.prepare (rate);
    post.prepare (rate);
    eq.prepare (rate);
    voice.setPreDistortion (&pre);
    voice.prepare (rate, voiceParams);

    const auto badValue = [&random]
    {
        const float values[] = { notANumber, infinite, -infinite };
        return values[random.nextInt (3)];
    };

    std::vector<float> y (block);
    int cleanBlocks = 0;
    for (int b = 0; b < 600; ++b)
    {
        auto fx = shapedEq();
        fx.distOn = true;
        fx.distType = random.nextInt (Effects::numTypes);
        fx.distDrive = random.nextFloat();
        fx.distMix = random.nextFloat();
        fx.distTone = random.nextFloat();
        auto params = voiceParams;
        params.resonance = random.nextFloat();

        // Now and then a setting or a sample that is not finite.
        const auto spoil = b < 560 ? random.nextInt (12) : 99;
        if (spoil == 0)
            fx.distDrive = badValue();
        else if (spoil == 1)
            fx.eqMidDb = badValue();
        else if (spoil == 2)
            fx.distMix = badValue();
        else if (spoil == 3)
            params.resonance = badValue();
        voice.params = params;

        if (random.nextInt (8) == 0)
            voice.noteOn (30 + random.nextInt (24), random.nextBool());

        pre.beginDistortion (fx, random.nextBool());
        voice.render (y.data(), block);
        if (spoil == 4)
            y[(size_t) random.nextInt (block)] = badValue();
        post.beginDistortion (fx, true);
        post.distortBlock (y.data(), block, 1.0f);
        eq.process (y.data(), block, fx);

        cleanBlocks = spoil < 5 ? 0 : cleanBlocks + 1;
        if (cleanBlocks >= 3)
        {
            ASSERT_TRUE (allFinite (y)) << "block " << b;
        }
    }

    // A last note, well after the last bad value, is heard.
    voice.allNotesOff();
    voice.noteOn (36, true);
    auto fx = shapedEq();
    fx.distOn = true;
    for (int b = 0; b < 8; ++b)
    {
        pre.beginDistortion (fx, false);
        voice.render (y.data(), block);
        post.beginDistortion (fx, true);
        post.distortBlock (y.data(), block, 1.0f);
        eq.process (y.data(), block, fx);
    }
    EXPECT_TRUE (allFinite (y));
    EXPECT_GT (peakOf (y), 1.0e-3f);
}
