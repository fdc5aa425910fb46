/*
 * Overdrives audio in place, through one run for mono and stereo. The knobs become a smoothed gain
 * and tone corner common to both channels; the filter memory is separate for each. Changing the
 * sample rate renews the coefficients without clearing that memory, which is left to reset.
 */
#include "engine/stomp/WarmPedal.h"

namespace stomp::dsp
{
WarmPedal::WarmPedal()
{
    setSampleRate (48000.0);
}

void WarmPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    splitCoefficient = onePoleCoefficient (250.0, sampleRate);
    topCoefficient = onePoleCoefficient (5500.0, sampleRate);
    // No tone target is negative, so this makes run renew toneCoefficient, which still belongs to
    // the old rate.
    toneHz = -1.0f;
}

void WarmPedal::reset()
{
    for (auto& c : channels)
        c = {};
    gain.reset();
    tone.reset();
}

template <int numChannels>
void WarmPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (6.0f + 36.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto toneTarget = 900.0f * std::pow (10.0f, std::clamp (character, 0.0f, 1.0f));
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        const auto f = tone.next (toneTarget, c5);
        // The tone corner follows its smoother every sample; the coefficient
        // is only worked out again when the corner actually moved.
        if (f != toneHz)
        {
            toneHz = f;
            toneCoefficient = onePoleCoefficient (f, sampleRate);
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[ch];
            const auto x = buffers[ch][i];
            // Subtracting the low-passed signal leaves the highs, so bass does not drive the
            // clipper and reaches the output only through the clean 0.5 * x path.
            const auto high = x - c.split.lowPass (x, splitCoefficient);
            const auto clipped = c.top.lowPass (saturate (g * high), topCoefficient);
            buffers[ch][i] = 0.55f * c.tone.lowPass (0.5f * x + clipped, toneCoefficient);
        }
    }
}

void WarmPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void WarmPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void WarmPedal::copyLeftToRight()
{
    // processMono advances only channel 0, so the right channel's filters are stale after it;
    // copying them lets stereo carry on from the same state on both sides.
    channels[1] = channels[0];
}
} // namespace stomp::dsp
