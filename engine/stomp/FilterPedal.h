#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Filter": a resonant two-pole low-pass (trapezoidal state variable). The
    drive knob is the resonance (Q 0.707 to about 10), the character knob the
    cutoff (60 Hz - 18 kHz, held to 0.48 of the rate). Audio thread: process,
    setSampleRate and reset allocate nothing. */
class FilterPedal final : public Pedal
{
public:
    FilterPedal();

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
        float i1 = 0.0f, i2 = 0.0f;
    };

    double sampleRate = 48000.0;
    float c5 = 0.0f;
    SampleSmoother cutoff, damping;
    float cutoffInUse = -1.0f, dampingInUse = -1.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    Channel channels[2];
};
} // namespace stomp::dsp
