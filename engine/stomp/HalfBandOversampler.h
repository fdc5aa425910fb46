#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace stomp::dsp
{
/** Two, four or eight times oversampling of one or two channels through a
    cascade of half-band equiripple FIR stages: the filters of
    juce::dsp::Oversampling<float> built with filterHalfBandFIREquiripple at
    maximum quality and without integer latency, with the same coefficients
    (from juce::dsp::FilterDesign) and the same arithmetic, sample for
    sample, so that its output is bit for bit the same.

    It works four output samples at a time: each of the four lanes sums its
    products in the same order as the one-sample form, over a history laid
    out in a straight line instead of a buffer shifted on every sample.

    One channel: only the first channel's histories move; the second one's
    stay as they were until copyFirstToSecond(), after which two channels
    go on as if the first channel's signal had run on both all along.

    Real-time contract: the constructor allocates. reset(), up(), down() and
    copyFirstToSecond() allocate nothing, lock nothing and throw nothing. */
class HalfBandOversampler final
{
public:
    static constexpr int maxChannels = 2;

    /** 1, 2 or 3 stages (2x, 4x, 8x), for blocks of up to maxBlock samples
        at the base rate. Every history starts silent. */
    HalfBandOversampler (int numStages, int maxBlock);

    /** 2, 4 or 8. */
    [[nodiscard]] int factor() const noexcept { return 1 << (int) stages.size(); }

    /** The latency in base-rate samples, worked out as the framework does:
        each stage's up and down filter orders, halved, at the stage's rate. */
    [[nodiscard]] float latency() const noexcept;

    /** Clears every history. */
    void reset() noexcept;

    /** Upsamples n (at most maxBlock) samples of the first `channels`
        channels (1 or 2) into the oversampled buffers. */
    void up (const float* const* input, int channels, int n) noexcept;

    /** The oversampled signal of a channel (factor() times the samples of
        the last up()); the pedals work on it in place. */
    [[nodiscard]] float* oversampled (int channel) noexcept { return stages.back().output[(size_t) channel].data(); }

    /** Downsamples factor() * n oversampled samples of the first `channels`
        channels back into n samples of the output. */
    void down (float* const* output, int channels, int n) noexcept;

    /** The second channel takes the first one's histories. */
    void copyFirstToSecond() noexcept;

private:
    /** A half-band filter's taps in the order the sums use them: the even
        taps below the centre (the ones the symmetric pairs share), then the
        centre tap, and where the pairs and the centre read the history. */
    struct HalfBand
    {
        std::vector<float> pairTaps; // fir[0], fir[2], ... below fir[N / 2]
        float centreTap = 0.0f; // fir[N / 2]
        int order = 0; // N - 1
        int reach = 0; // (N - 1) / 2: inputs of one phase a sum reaches back
    };

    struct Stage
    {
        HalfBand upFilter, downFilter;
        int centreDelay = 0; // the down filter's odd-phase delay, in its input pairs

        // Per channel, oldest first, each as long as its filter reaches back
        // plus a block (and a vector's width, so that the last group of four
        // may read past the block's end).
        std::array<std::vector<float>, maxChannels> upHistory, evenHistory, oddHistory;
        std::array<std::vector<float>, maxChannels> output; // this stage's output, at its rate
    };

    static HalfBand makeHalfBand (float transitionWidth, float stopbandDb);
    static void upStage (Stage& stage, const float* in, int c, int n) noexcept;
    static void downStage (Stage& stage, const float* in, float* out, int c, int n) noexcept;

    std::vector<Stage> stages;
    int maxBlock = 0;
};
} // namespace stomp::dsp
