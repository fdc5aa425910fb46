/*
 * Filters each channel with a two-integrator low-pass whose cutoff and damping glide per sample.
 * The smoothed pair is turned into three coefficients shared by the channels, and each channel
 * keeps only its two integrator states. A changed rate or a moving knob leads to new coefficients
 * inside the sample loop.
 */
#include "engine/stomp/FilterPedal.h"

namespace stomp::dsp
{
FilterPedal::FilterPedal()
{
    setSampleRate (48000.0);
}

void FilterPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    // No cutoff target is negative, so this forces new coefficients at the new rate.
    cutoffInUse = -1.0f;
}

void FilterPedal::reset()
{
    for (auto& c : channels)
        c = {};
    cutoff.reset();
    damping.reset();
}

template <int numChannels>
void FilterPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    // Equal knob steps give equal frequency ratios: 0.5 gives 60 * sqrt(300), about 1039 Hz.
    const auto cutoffTarget = 60.0f * std::pow (300.0f, std::clamp (character, 0.0f, 1.0f));
    // Damping is 1 / Q, so it falls from about 1.414 to 0.1 as drive rises.
    const auto dampingTarget = 1.0f / (0.7071f * std::pow (14.142272f, std::clamp (drive, 0.0f, 1.0f)));
    for (int i = 0; i < n; ++i)
    {
        const auto f = cutoff.next (cutoffTarget, c5);
        const auto k = damping.next (dampingTarget, c5);
        // The exact comparison skips the costly tan while both values stand still.
        if (f != cutoffInUse || k != dampingInUse)
        {
            cutoffInUse = f;
            dampingInUse = k;
            // The tan below grows without bound towards half the sample rate, so the cutoff stops
            // short of it.
            const auto held = std::clamp ((double) f, 5.0, 0.48 * sampleRate);
            const auto g = (float) std::tan (pi * held / sampleRate);
            a1 = 1.0f / (1.0f + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[ch];
            const auto t3 = buffers[ch][i] - c.i2;
            const auto t1 = a1 * c.i1 + a2 * t3;
            const auto t2 = c.i2 + a2 * c.i1 + a3 * t3;
            c.i1 = 2.0f * t1 - c.i1;
            c.i2 = 2.0f * t2 - c.i2;
            buffers[ch][i] = t2;
        }
    }
}

void FilterPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void FilterPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void FilterPedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
