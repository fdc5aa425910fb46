#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Fold": a sine wave folder. The drive pushes the wave over the top; the
    character knob sets how many times it folds back (1-6, the fraction of a
    fold blended in). Audio thread: process, setSampleRate and reset allocate
    nothing. */
class FoldPedal final : public Pedal
{
public:
    FoldPedal();

    /** The folder alone: x at a gain g folded h times (h held to 1-6). */
    [[nodiscard]] static float fold (float x, float g, float h) noexcept;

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
    float dcCut = 0.0f;
    SampleSmoother gain, folds;
    OnePole dc[2];
};
} // namespace stomp::dsp
