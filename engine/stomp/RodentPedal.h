#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

namespace stomp::dsp
{
/** "Rodent": an op-amp hard clipper whose gain-bandwidth corner falls as the
    gain rises, with a slew-rate limit before the clipper (the character knob)
    and first-order antiderivative anti-aliasing in the clipper. Audio
    thread: process, setSampleRate and reset allocate nothing. */
class RodentPedal final : public Pedal
{
public:
    RodentPedal();

    /** One step of the slew limiter: from the limiter's output y toward v,
        by at most m. When the input jumped across the whole band in one
        sample (from the previous input p), the step is split in proportion
        to where the jump crossed y instead of being clamped. */
    [[nodiscard]] static float slewStep (float p, float y, float v, float m) noexcept;

    /** The clipper with first-order antiderivative anti-aliasing between the
        previous input z0 and the new input z. */
    [[nodiscard]] static float clip (float z, float z0) noexcept;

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
        OnePole input, bandwidth, output;
        float y = 0.0f, p = 0.0f, z0 = 0.0f;
    };

    float processSample (Channel& c, float x, float g, float m) noexcept;

    double sampleRate = 48000.0;
    float c5 = 0.0f;
    float inputCut = 0.0f, outputTop = 0.0f;
    float bandwidthHz = -1.0f; // the gain-bandwidth corner in use; below 0 when forgotten
    float bandwidthTop = 0.0f;
    SampleSmoother gain, slew;
    Channel channels[2];
};
} // namespace stomp::dsp
