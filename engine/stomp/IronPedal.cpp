#include "engine/stomp/IronPedal.h"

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

void IronPedal::process (float* left, float* right, int n, float drive, float character)
{
    const auto gainTarget = dbToGain (26.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto coreTarget = 60.0f * std::pow (8.333333f, std::clamp (character, 0.0f, 1.0f));
    float* buffers[2] = { left, right };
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
            const auto driven = std::clamp (20.0f * std::log10 (std::max (l, 1.0f)) / 26.0f, 0.0f, 1.0f);
            makeup = std::pow (10.0f, std::sqrt (driven) * 8.5f / 20.0f);
            invRoot = 1.0f / std::sqrt (l);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = buffers[ch][i];
            auto low = x;
            for (auto& pole : lows[ch])
                low = pole.lowPass (low, coreCoefficient);
            buffers[ch][i] = (x - low + saturate (low * l) * invRoot) * makeup;
        }
    }
}
} // namespace stomp::dsp
