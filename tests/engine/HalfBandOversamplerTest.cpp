/*
 * Holds the stereo half-band oversampler to JUCE's own, sample for sample. The first test runs
 * both side by side on random blocks, raising the rate, bending the signal and lowering it again,
 * and counts differing samples at the high and the low rate. The second compares two instances of
 * our own, one of which starts with a single channel and takes on the second later. The filters
 * keep histories between blocks, so an instance lives through a whole run and the order of its
 * calls matters.
 */
#include "engine/stomp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <random>

using stomp::dsp::HalfBandOversampler;

namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;

// Two channels and 2^stages times the rate, with equiripple FIR half-bands. The last argument
// leaves integer latency off, as JUCE would otherwise add a delay to round it up. The buffers must
// be set up before any processing, here for blocks of up to 32 samples.
std::unique_ptr<JuceOversampling> frameworkOversampler (int stages)
{
    auto os = std::make_unique<JuceOversampling> (2, (size_t) stages, JuceOversampling::filterHalfBandFIREquiripple, true, false);
    os->initProcessing (32);
    return os;
}

/** Something nonlinear done to the oversampled signal, as a pedal would. */
void bend (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = std::tanh (3.0f * x[i]) + 0.25f * x[i];
}
} // namespace

// Up, some work at the high rate, down: sample for sample the framework's
// output, bit for bit, on both channels, for blocks of every length up to 32
// (groups of four that end inside the block included).
TEST (HalfBandOversampler, GivesExactlyTheFrameworksOutput)
{
    // Each run draws a new seed, and the trace prints it on a failure so that the same signal can
    // be produced again.
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    std::uniform_int_distribution<int> length (1, 32);

    for (int stages = 1; stages <= 3; ++stages)
    {
        SCOPED_TRACE ("stages " + std::to_string (stages));
        // Both are made once per stage count and not per block, so histories left by one block
        // length are carried into the next.
        auto reference = frameworkOversampler (stages);
        HalfBandOversampler ours (stages, 32);
        EXPECT_EQ (ours.factor(), 1 << stages);
        EXPECT_EQ (ours.latency(), reference->getLatencyInSamples());

        // Differences are counted and checked once at the end, which keeps a failure from printing
        // a line for each sample.
        int mismatches = 0;
        for (int block = 0; block < 300; ++block)
        {
            const auto n = length (random);
            std::array<std::vector<float>, 2> input, theirs, mine;
            for (size_t c = 0; c < 2; ++c)
            {
                input[c].resize ((size_t) n);
                for (auto& x : input[c])
                    x = level (random);
                theirs[c] = mine[c] = input[c];
            }

            float* theirPointers[2] = { theirs[0].data(), theirs[1].data() };
            auto up = reference->processSamplesUp (juce::dsp::AudioBlock<const float> (theirPointers, 2, (size_t) n));
            const float* inputPointers[2] = { input[0].data(), input[1].data() };
            ours.up (inputPointers, 2, n);

            // The length at the high rate: 32 samples at three stages become 256.
            const auto m = n << stages;
            ASSERT_EQ ((int) up.getNumSamples(), m);
            for (int c = 0; c < 2; ++c)
            {
                // The comparison has to come before the bending, which overwrites both signals in
                // place.
                for (int i = 0; i < m; ++i)
                    mismatches += up.getChannelPointer ((size_t) c)[i] != ours.oversampled (c)[i];
                // This works in the reference's own oversampled buffer, which processSamplesDown
                // reads next. Both sides need the same bending, or the way down would start from
                // different signals.
                bend (up.getChannelPointer ((size_t) c), m);
                bend (ours.oversampled (c), m);
            }

            juce::dsp::AudioBlock<float> down (theirPointers, 2, (size_t) n);
            reference->processSamplesDown (down);
            float* minePointers[2] = { mine[0].data(), mine[1].data() };
            ours.down (minePointers, 2, n);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < (size_t) n; ++i)
                    mismatches += theirs[c][i] != mine[c][i];
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// One channel moves only the first channel's histories; once the second
// takes them over, two channels carry on exactly as if both had played the
// same signal all along. A reset silences everything.
TEST (HalfBandOversampler, OneChannelThenTwoMatchesTwoAllAlong)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);

    for (int stages = 1; stages <= 3; ++stages)
    {
        SCOPED_TRACE ("stages " + std::to_string (stages));
        HalfBandOversampler stereo (stages, 32), mono (stages, 32);
        std::vector<float> left (32), right (32), single (32);

        const auto play = [&] (bool oneChannel)
        {
            // All three buffers get the same noise, so both stereo channels and the single one
            // should come out alike.
            for (size_t i = 0; i < 32; ++i)
                left[i] = right[i] = single[i] = level (random);
            float* both[2] = { left.data(), right.data() };
            stereo.up (both, 2, 32);
            for (int c = 0; c < 2; ++c)
                bend (stereo.oversampled (c), 32 * stereo.factor());
            stereo.down (both, 2, 32);

            // With a channel count of 1 only the first pointer is meant to be used; the second
            // merely fills the array.
            float* first[2] = { single.data(), right.data() };
            if (oneChannel)
            {
                mono.up (first, 1, 32);
                bend (mono.oversampled (0), 32 * mono.factor());
                mono.down (first, 1, 32);
            }
            else
            {
                // Copied before processing, while single still holds the input. Its output is
                // compared with the right channel, which shows whether the second channel's
                // histories were taken over correctly.
                std::vector<float> second = single;
                float* two[2] = { single.data(), second.data() };
                mono.up (two, 2, 32);
                for (int c = 0; c < 2; ++c)
                    bend (mono.oversampled (c), 32 * mono.factor());
                mono.down (two, 2, 32);
                EXPECT_EQ (second, right);
            }
            EXPECT_EQ (single, left);
        };

        for (int block = 0; block < 20; ++block)
            play (true);
        // Must come between the one-channel and the two-channel blocks. Without it the second
        // channel would start from histories that missed 20 blocks, and its output would differ
        // from the right channel's.
        mono.copyFirstToSecond();
        for (int block = 0; block < 20; ++block)
            play (false);

        // Forty blocks of noise have gone through by now, so without the reset their tails would
        // sound in the silent block that follows.
        mono.reset();
        std::vector<float> silence (32, 0.0f);
        float* quiet[2] = { silence.data(), silence.data() };
        mono.up (quiet, 2, 32);
        mono.down (quiet, 2, 32);
        EXPECT_EQ (silence, std::vector<float> (32, 0.0f));
    }
}
