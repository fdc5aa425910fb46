#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

#include <vector>

namespace stomp::dsp
{
/** "Glitch": each sample, as an 11-bit magnitude, is XORed with the sample a
    gap ago (0.02-3 ms, the character knob). The only pedal with heap storage:
    its two histories are sized in prepare for the highest rate the board
    runs at, so setSampleRate, reset and process allocate nothing. */
class GlitchPedal final : public Pedal
{
public:
    GlitchPedal();

    /** Sizes and clears the histories so that 3 ms fit at this rate. Not on
        the audio thread. */
    void prepare (double sampleRate, int maxBlock) override;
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
    std::vector<float> history[2];
    int mask = 0;
    int writeIndex = 0;
};
} // namespace stomp::dsp
