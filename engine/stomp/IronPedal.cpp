/*
 * Splits each sample at a moving corner with three one-poles in series, saturates the low part and
 * adds the remainder back clean. process and processMono share the loop in run, which moves the
 * gain and corner smoothers once per sample for all channels. Each channel keeps its own poles, so
 * copyLeftToRight must run between a mono call and a stereo one.
 */
#include "engine/stomp/IronPedal.h"

#include <algorithm>
#include <iterator>

namespace stomp::dsp
{
IronPedal::IronPedal()
{
    setSampleRate (48000.0);
}

void IronPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    // The coefficient depends on the rate as well as the corner. -1 can never match a corner of 60
    // Hz or more, so run makes it again.
    coreHz = -1.0f;
}

void IronPedal::reset()
{
    for (auto& channel : lows)
        for (auto& pole : channel)
            pole.clear();
    gain.reset();
    core.reset();
}

template <int numChannels>
void IronPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (26.0f * std::clamp (drive, 0.0f, 1.0f));
    // Character 0.5 gives 60 x sqrt (8.33), about 173 Hz.
    const auto coreTarget = 60.0f * std::pow (8.333333f, std::clamp (character, 0.0f, 1.0f));
    float lastGain = -1.0f, makeup = 1.0f, invRoot = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto l = gain.next (gainTarget, c5);
        const auto f = core.next (coreTarget, c5);
        if (f != coreHz)
        {
            coreHz = f;
            coreCoefficient = onePoleCoefficient (f, sampleRate);
        }
        if (l != lastGain)
        {
            // Up to 8.5 dB of makeup at full drive.
            lastGain = l;
            // Turns the gain back into drive: at a quarter drive it is 6.5 dB, so driven is 0.25
            // and the makeup 0.5 x 8.5 = 4.25 dB.
            const auto driven = std::clamp (20.0f * std::log10 (std::max (l, 1.0f)) / 26.0f, 0.0f, 1.0f);
            makeup = std::pow (10.0f, std::sqrt (driven) * 8.5f / 20.0f);
            invRoot = 1.0f / std::sqrt (l);
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = buffers[ch][i];
            auto low = x;
            for (auto& pole : lows[ch])
                low = pole.lowPass (low, coreCoefficient);
            buffers[ch][i] = (x - low + saturate (low * l) * invRoot) * makeup;
        }
    }
}

void IronPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void IronPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void IronPedal::copyLeftToRight()
{
    std::copy (std::begin (lows[0]), std::end (lows[0]), std::begin (lows[1]));
}
} // namespace stomp::dsp
