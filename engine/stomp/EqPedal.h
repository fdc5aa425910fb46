#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "EQ": a low shelf at 120 Hz (drive knob), a mid peak at 1 kHz (character
    knob), each +-12 dB with the knob's middle flat, and a high shelf at 5 kHz
    whose gain in dB comes from the slot's third knob (its Level), held to
    -24 .. +12 dB. Audio thread: process, setSampleRate, reset and
    setThirdKnob allocate nothing. */
class EqPedal final : public Pedal
{
public:
    EqPedal();

    void prepare (double, int) override {}
    void setSampleRate (double newRate) override;
    void reset() override;
    void process (float* left, float* right, int n, float drive, float character) override;
    void processMono (float* mono, int n, float drive, float character) override;
    void copyLeftToRight() override;
    void setThirdKnob (float highDb) override;

private:
    template <int numChannels>
    void run (float* const* buffers, int n, float drive, float character) noexcept;
    struct Channel
    {
        BiquadState low, mid, high;
    };

    double sampleRate = 48000.0;
    float highTarget = 0.0f;
    BlockSmoother lowDb, midDb, highDb;
    float lowInUse = 0.0f, midInUse = 0.0f, highInUse = 0.0f;
    bool stale = true;
    Biquad low, mid, high;
    Channel channels[2];
};
} // namespace stomp::dsp
