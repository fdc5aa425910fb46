#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Tape": a head bump, a soft saturation, and a top cut that closes as the
    tape is hit harder and as it wears (the character knob). Audio thread:
    process, setSampleRate and reset allocate nothing. */
class TapePedal final : public Pedal
{
public:
    TapePedal();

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
        BiquadState bump;
        OnePole envelope, top;
    };

    double sampleRate = 48000.0;
    float c5 = 0.0f;
    Biquad bump;
    float envelopeCoefficient = 0.0f;
    SampleSmoother gain, wear;
    Channel channels[2];
};
} // namespace stomp::dsp
