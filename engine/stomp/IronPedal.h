#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Iron": saturates only what lies below the core frequency (60-500 Hz,
    three one-poles in series) and passes the rest clean. Audio thread:
    process, setSampleRate and reset allocate nothing. */
class IronPedal final : public Pedal
{
public:
    IronPedal();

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
    float coreHz = -1.0f; // the corner the coefficient was made for
    float coreCoefficient = 0.0f;
    SampleSmoother gain, core;
    OnePole lows[2][3];
};
} // namespace stomp::dsp
