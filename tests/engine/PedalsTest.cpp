#include "StompHarness.h"

#include "engine/stomp/AmpPedal.h"
#include "engine/stomp/FoldPedal.h"
#include "engine/stomp/PedalRegistry.h"
#include "engine/stomp/RodentPedal.h"

#include <gtest/gtest.h>

#include <random>

using namespace stomp::dsp;
using kelvane::test::peakOf;
using kelvane::test::renderPedal;
using kelvane::test::rmsDb;
using kelvane::test::sine;

namespace
{
std::unique_ptr<Pedal> makePedal (int id, double sampleRate = 48000.0)
{
    for (const auto* info : pedalList())
    {
        if (info->id == id)
        {
            auto p = info->factory();
            p->prepare (8 * sampleRate, 256);
            p->setSampleRate (sampleRate);
            p->reset();
            return p;
        }
    }
    return {};
}
} // namespace

TEST (PedalRegistry, FifteenPedalsInIdOrderEachWithItsMaker)
{
    const auto list = pedalList();
    ASSERT_EQ (list.size(), 15u);
    const char* names[] = { "Rodent", "Chainsaw", "Fold", "Warm", "Tape", "Iron", "Glitch", "Tweed", "Chime", "Stack", "Lead", "Modern", "Push", "Filter", "EQ" };
    for (int i = 0; i < 15; ++i)
    {
        const auto& p = *list[(size_t) i];
        EXPECT_EQ (p.id, i + 1);
        EXPECT_EQ (p.name, names[i]);
        ASSERT_TRUE (p.factory) << p.name;
        EXPECT_NE (p.factory(), nullptr);
        // Only the EQ has a third knob.
        EXPECT_EQ (p.thirdName.isNotEmpty(), p.id == 15) << p.name;
    }
    EXPECT_EQ (list[7]->category, "Amps");
    EXPECT_EQ (list[6]->category, "Extreme");
    EXPECT_EQ (list[13]->driveName, "Reso");
    EXPECT_EQ (list[14]->thirdName, "High");
    EXPECT_EQ (pedalName (0), "Empty");
    EXPECT_EQ (pedalName (12), "Modern");
    EXPECT_EQ (pedalName (16), "Pedal 16 (not in this version)");
}

// Every pedal, at every corner of its knobs and at the base and the 8x rate:
// silence stays silence, loud noise stays finite and bounded.
TEST (Pedals, SilentInSilenceAndFiniteOnLoudNoise)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-4.0f, 4.0f);
    std::vector<float> loud (4096);
    for (auto& v : loud)
        v = noise (rng);

    for (const auto* info : pedalList())
    {
        for (const auto rate : { 48000.0, 384000.0 })
        {
            for (const auto drive : { 0.0f, 1.0f })
            {
                for (const auto character : { 0.0f, 1.0f })
                {
                    auto pedal = makePedal (info->id, rate);
                    pedal->setThirdKnob (12.0f);
                    const auto quiet = renderPedal (*pedal, std::vector<float> (1024, 0.0f), drive, character);
                    EXPECT_EQ (peakOf (quiet, 0, 1024), 0.0f) << info->name << " " << drive << "/" << character;

                    const auto out = renderPedal (*pedal, loud, drive, character);
                    const auto allFinite = std::all_of (out.begin(), out.end(), [] (float v)
                                                        { return std::isfinite (v); });
                    EXPECT_TRUE (allFinite) << info->name << " at " << rate;
                    EXPECT_LT (peakOf (out, 0, (int) out.size()), 100.0f) << info->name << " at " << rate;
                }
            }
        }
    }
}

TEST (AmpPedal, StageGainSpreadsTheDriveRangeOverTheStages)
{
    const std::tuple<const AmpPedal::Voicing*, float, float> cases[] = {
        { &AmpPedal::tweed, 0.0f, 2.0f },
        { &AmpPedal::tweed, 1.0f, 19.0f },
        { &AmpPedal::stack, 0.5f, 34.0f / 3.0f },
        { &AmpPedal::modern, 1.0f, 18.5f },
        { &AmpPedal::lead, 2.0f, 17.0f }, // drive held to 1
    };
    for (const auto& [voicing, drive, db] : cases)
        EXPECT_FLOAT_EQ (AmpPedal::stageGainDb (*voicing, drive), db);
}

TEST (AmpPedal, VoicingsSoundDifferentAndDriveSaturates)
{
    const auto in = sine (220.0, 0.3, 9600);
    std::vector<double> levels;
    for (int id = 8; id <= 12; ++id)
    {
        auto amp = makePedal (id);
        const auto out = renderPedal (*amp, in, 0.5f, 0.5f);
        levels.push_back (rmsDb (out, 4800, 9600));
    }
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_GT (std::abs (levels[i] - levels[i - 1]), 0.01) << i;

    // More drive, and the output grows far less than the 34 dB of gain added.
    auto clean = makePedal (12);
    auto hot = makePedal (12);
    const auto lo = rmsDb (renderPedal (*clean, in, 0.0f, 0.5f), 4800, 9600);
    const auto hi = rmsDb (renderPedal (*hot, in, 1.0f, 0.5f), 4800, 9600);
    EXPECT_LT (hi - lo, 12.0);
}

TEST (RodentPedal, SlewOfOneTurnsASquareIntoA1200PerSecondRamp)
{
    // Full drive, slew knob at 1: the limiter moves at most 1200 per second,
    // and inside the clipper's rails the ramp comes out at 0.42 of that. A
    // 200 Hz square then never settles: the limiter ramps all the time.
    auto rodent = makePedal (1);
    std::vector<float> square (9600);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 120) % 2 == 0 ? 1.0f : -1.0f;
    const auto out = renderPedal (*rodent, square, 1.0f, 1.0f);

    const auto ramp = 1200.0f / 48000.0f * 0.42f;
    float steepest = 0.0f;
    int onRamp = 0;
    for (size_t i = 4800; i + 1 < out.size(); ++i)
    {
        const auto step = std::abs (out[i + 1] - out[i]);
        steepest = std::max (steepest, step);
        onRamp += std::abs (step - ramp) < 0.02f * ramp;
    }
    EXPECT_NEAR (steepest, ramp, 1e-4f);
    EXPECT_GT (onRamp, 4800 / 5) << "ramps between the rails";
}

TEST (RodentPedal, SlewStepsAndClipper)
{
    const auto m = 0.1f;
    // Inside the band: clamped to the band.
    EXPECT_FLOAT_EQ (RodentPedal::slewStep (0.0f, 0.0f, 0.05f, m), 0.05f);
    EXPECT_FLOAT_EQ (RodentPedal::slewStep (0.0f, 0.0f, 3.0f, m), m);
    // The input jumped from 1 above to 3 below: the crossing lies at a
    // quarter of the jump, so the step is (2 * 0.25 - 1) * m = -m / 2.
    EXPECT_FLOAT_EQ (RodentPedal::slewStep (1.0f, 0.0f, -3.0f, m), -0.05f);
    // From 3 below to 1 above: the crossing lies at three quarters, so the
    // limiter still moves down, by (2 * 0.75 - 1) * m.
    EXPECT_FLOAT_EQ (RodentPedal::slewStep (-3.0f, 0.0f, 1.0f, m), -0.05f);
    // The target is held to +-8.
    EXPECT_NEAR (RodentPedal::slewStep (7.95f, 7.95f, 100.0f, m), 0.05f, 1e-6f);

    // Equal inputs take the midpoint, held to the rails.
    EXPECT_FLOAT_EQ (RodentPedal::clip (0.5f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (RodentPedal::clip (3.0f, 3.0f), 1.0f);
    // Across the rails: the antiderivative's difference quotient.
    EXPECT_FLOAT_EQ (RodentPedal::clip (2.0f, 0.0f), 0.75f);
}

TEST (ChainsawPedal, TeethAtZeroLeavesTheClippedSquareAtTheOutputFactor)
{
    auto saw = makePedal (2);
    const auto out = renderPedal (*saw, sine (100.0, 0.5, 19200), 1.0f, 0.0f);
    EXPECT_NEAR (peakOf (out, 9600, 19200), 0.42f, 0.01f);
}

TEST (FoldPedal, WholeAndPartialFolds)
{
    const auto x = 0.3f;
    const auto s1 = std::sin (x * (float) M_PI / 2.0f);
    EXPECT_FLOAT_EQ (FoldPedal::fold (x, 1.0f, 1.0f), s1);

    // Three and a half: three folds, then half of a fourth blended in.
    const auto s2 = std::sin ((float) M_PI * s1);
    const auto s3 = std::sin ((float) M_PI * s2);
    const auto s4 = std::sin ((float) M_PI * s3);
    EXPECT_NEAR (FoldPedal::fold (x, 1.0f, 3.5f), s3 + (s4 - s3) * 0.5f, 1e-6f);
    // Six folds have no seventh to blend.
    auto s = s1;
    for (int k = 1; k < 6; ++k)
        s = std::sin ((float) M_PI * s);
    EXPECT_NEAR (FoldPedal::fold (x, 1.0f, 6.0f), s, 1e-6f);
}

TEST (GlitchPedal, ASteadySignalXoredWithItselfIsSilent)
{
    auto glitch = makePedal (7);
    const auto out = renderPedal (*glitch, std::vector<float> (2048, 0.3f), 0.0f, 1.0f);
    // The longest gap is 3 ms (144 samples); after it, x XOR x = 0.
    EXPECT_GT (peakOf (out, 0, 100), 0.1f);
    EXPECT_EQ (peakOf (out, 200, 2048), 0.0f);
}

TEST (FilterPedal, CutoffHoldsAt60HzAndAtTheTopOfTheRate)
{
    // Q 0.707 (no resonance): -3 dB at the cutoff.
    auto low = makePedal (14);
    const auto at60 = renderPedal (*low, sine (60.0, 1.0, 96000), 0.0f, 0.0f);
    EXPECT_NEAR (rmsDb (at60, 48000, 96000) - rmsDb (sine (60.0, 1.0, 96000), 48000, 96000), -3.01, 0.05);

    // At 20 kHz the 18 kHz cutoff holds at 0.48 of the rate (9600 Hz).
    auto top = makePedal (14, 20000.0);
    const auto in = sine (9600.0, 1.0, 20000, 20000.0);
    const auto out = renderPedal (*top, in, 0.0f, 1.0f);
    EXPECT_NEAR (rmsDb (out, 10000, 20000) - rmsDb (in, 10000, 20000), -3.01, 0.05);
}

TEST (PushPedal, CleanAtZeroAndThirtyDecibelsAtThePeakAtFullDrive)
{
    auto flat = makePedal (13);
    const auto in = sine (1000.0, 0.1, 9600);
    EXPECT_EQ (renderPedal (*flat, in, 0.0f, 0.3f), in);

    // Drive 1, Freq at the middle: 12 dB overall plus 18 dB at 150 * sqrt(33.33) Hz.
    auto boost = makePedal (13);
    const auto peakHz = 150.0 * std::sqrt (33.333332);
    const auto tone = sine (peakHz, 0.01, 19200);
    const auto out = renderPedal (*boost, tone, 1.0f, 0.5f);
    EXPECT_NEAR (rmsDb (out, 9600, 19200) - rmsDb (tone, 9600, 19200), 30.0, 0.1);
}

TEST (EqPedal, BandsAndTheHeldHighBand)
{
    const auto in = sine (1000.0, 0.1, 4800);
    auto flat = makePedal (15);
    flat->setThirdKnob (0.0f);
    EXPECT_EQ (renderPedal (*flat, in, 0.5f, 0.5f), in);

    struct Case
    {
        double hz;
        float low, mid, high, db;
    };
    const Case cases[] = {
        { 20.0, 1.0f, 0.5f, 0.0f, 12.0f }, // low shelf, full boost
        { 1000.0, 0.5f, 0.0f, 0.0f, -12.0f }, // mid peak, full cut
        { 20000.0, 0.5f, 0.5f, -30.0f, -24.0f }, // High held to -24 dB
        { 20000.0, 0.5f, 0.5f, 20.0f, 12.0f }, // and to +12 dB
    };
    for (const auto& c : cases)
    {
        auto eq = makePedal (15);
        eq->setThirdKnob (c.high);
        const auto tone = sine (c.hz, 0.01, 96000);
        const auto out = renderPedal (*eq, tone, c.low, c.mid);
        EXPECT_NEAR (rmsDb (out, 48000, 96000) - rmsDb (tone, 48000, 96000), c.db, 0.3) << c.hz << " Hz";
    }
}

TEST (IronPedal, SaturatesBelowTheCoreAndPassesTheRestClean)
{
    // Full drive, core at 60 Hz: a quiet 5 kHz tone gains the 8.5 dB makeup
    // and nothing else.
    auto high = makePedal (6);
    const auto tone = sine (5000.0, 0.05, 19200);
    EXPECT_NEAR (rmsDb (renderPedal (*high, tone, 1.0f, 0.0f), 9600, 19200) - rmsDb (tone, 9600, 19200), 8.5, 0.2);

    // A 40 Hz tone is compressed: loud, it gains far less than quiet.
    const auto gainAt = [] (double amplitude)
    {
        auto iron = makePedal (6);
        const auto bass = sine (40.0, amplitude, 96000);
        return rmsDb (renderPedal (*iron, bass, 1.0f, 0.0f), 48000, 96000) - rmsDb (bass, 48000, 96000);
    };
    EXPECT_LT (gainAt (0.5), gainAt (0.001) - 6.0);
}

TEST (PedalKit, SaturatorFollowsTanh)
{
    float worst = 0.0f, worstRelative = 0.0f;
    for (int i = -200000; i <= 200000; ++i)
    {
        const auto x = (float) i * 1e-4f;
        const auto error = std::abs (saturate (x) - std::tanh (x));
        worst = std::max (worst, error);
        if (x != 0.0f)
            worstRelative = std::max (worstRelative, error / std::abs (std::tanh (x)));
    }
    EXPECT_LT (worst, 5e-7f);
    EXPECT_LT (worstRelative, 1e-6f);
    EXPECT_EQ (saturate (0.0f), 0.0f);
    EXPECT_EQ (saturate (1e6f), 1.0f);
    EXPECT_EQ (saturate (-0.3f), -saturate (0.3f));

    // Four at once: each lane exactly the one-value result, beyond the
    // clamp, at the infinities and for NaN too.
    const auto inf = std::numeric_limits<float>::infinity();
    const float probes[] = { 0.0f, -0.0f, 1e-30f, 0.37f, -2.5f, 7.9f, 7.91f, -8.5f, 1e6f, inf, -inf, std::nanf ("") };
    for (const auto a : probes)
    {
        for (const auto b : probes)
        {
            const zarn::audio::simd::Float4 x { a, b, -a, a * 0.5f };
            const auto y = saturate (x);
            for (int lane = 0; lane < 4; ++lane)
            {
                const auto one = saturate (x[lane]);
                EXPECT_TRUE (y[lane] == one || (std::isnan (y[lane]) && std::isnan (one))) << a << " " << b << " lane " << lane;
            }
        }
    }
}
