#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Push": a clean boost (0-12 dB) with a peak (up to 18 dB, 150 Hz-5 kHz by
    the character knob) to aim the next pedal at one frequency. Audio thread:
    process, setSampleRate and reset allocate nothing. */
class PushPedal final : public Pedal
{
public:
    PushPedal();

    void prepare (double, int) override {}
    void setSampleRate (double newRate) override;
    void reset() override;
    void process (float* left, float* right, int n, float drive, float character) override;
    void processMono (float* mono, int n, float drive, float character) override;
    void copyLeftToRight() override;

private:
    template <int numChannels>
    void run (float* const* buffers, int n, float drive, float character) noexcept;
    double sampleRate = 48000.0;
    float c5 = 0.0f;
    SampleSmoother gain;
    BlockSmoother driveKnob, characterKnob;
    float driveInUse = 0.0f, characterInUse = 0.0f;
    bool peakStale = true;
    Biquad peak;
    BiquadState states[2];
};
} // namespace stomp::dsp
