#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Warm": a soft clip on everything above 250 Hz, mixed back over the clean
    signal, then a tone low-pass (900 Hz - 9 kHz). Audio thread: process,
    setSampleRate and reset allocate nothing. */
class WarmPedal final : public Pedal
{
public:
    WarmPedal();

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
        OnePole split, top, tone;
    };

    double sampleRate = 48000.0;
    float c5 = 0.0f;
    float splitCoefficient = 0.0f, topCoefficient = 0.0f;
    float toneHz = -1.0f; // the tone corner the coefficient was made for
    float toneCoefficient = 0.0f;
    SampleSmoother gain, tone;
    Channel channels[2];
};
} // namespace stomp::dsp
