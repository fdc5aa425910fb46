#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Chainsaw": a fixed high gain into a soft then a hard clip, followed by
    four fixed peaks whose depth the character knob ("Teeth") sets. Audio
    thread: process, setSampleRate and reset allocate nothing. */
class ChainsawPedal final : public Pedal
{
public:
    ChainsawPedal();

    void prepare (double, int) override {}
    void setSampleRate (double newRate) override;
    void reset() override;
    void process (float* left, float* right, int n, float drive, float character) override;
    void processMono (float* mono, int n, float drive, float character) override;
    void copyLeftToRight() override;

private:
    template <int numChannels>
    void run (float* const* buffers, int n, float drive, float character) noexcept;
    struct Channel
    {
        OnePole input, soft, output;
        BiquadState peaks[4];
    };

    void makePeaks (float teeth) noexcept;

    double sampleRate = 48000.0;
    float c5 = 0.0f;
    float inputCut = 0.0f, softTop = 0.0f, outputTop = 0.0f;
    Biquad peaks[4];
    float teethInUse = 0.0f;
    bool peaksStale = true;
    float outputFactor = 0.42f;
    SampleSmoother gain;
    BlockSmoother teeth;
    Channel channels[2];
};
} // namespace stomp::dsp
