/*
 * Colours audio in place, with run doing the work for both mono and stereo. Gain and wear are
 * smoothed once per sample for both channels, while each channel follows its own level, so a loud
 * left side does not dull the right. The level is measured after the saturation and steers the
 * low-pass that follows it.
 */
#include "engine/stomp/TapePedal.h"

namespace stomp::dsp
{
TapePedal::TapePedal()
{
    setSampleRate (48000.0);
}

void TapePedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    bump = Biquad::peak (75.0, 2.0, 0.9, sampleRate);
    envelopeCoefficient = onePoleCoefficient (30.0, sampleRate);
}

void TapePedal::reset()
{
    for (auto& c : channels)
        c = {};
    gain.reset();
    wear.reset();
}

template <int numChannels>
void TapePedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (24.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto wearTarget = character;
    float lastGain = -1.0f, makeup = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto m = gain.next (gainTarget, c5);
        const auto w = wear.next (wearTarget, c5);
        if (m != lastGain)
        {
            // Makes up for the saturation's loss: up to 6.6 dB at full drive.
            lastGain = m;
            // At 24 dB m is about 15.85, so makeup is 2.14 / 3.98, about 0.54; at 0 dB it is 1.
            const auto driven = std::clamp (20.0f * std::log10 (std::max (m, 1.0f)) / 24.0f, 0.0f, 1.0f);
            makeup = std::pow (10.0f, std::sqrt (driven) * 6.6f / 20.0f) / std::sqrt (m);
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[ch];
            auto u = c.bump.process (buffers[ch][i], bump);
            // Keeps u inside -1 to 1 whatever the gain: m * u = 1 comes out as 0.71.
            u = m * u / std::sqrt ((m * u) * (m * u) + 1.0f);
            const auto e = c.envelope.lowPass (std::abs (u), envelopeCoefficient);
            // The cutoff runs from 18 kHz down to 2.5 kHz. Full wear on silence gives an exponent
            // of 0.65, about 5 kHz; an envelope of 0.7 on top reaches the floor.
            const auto cutoff = 18000.0f * std::pow (0.1388889f, std::clamp (0.5f * e + 0.65f * w, 0.0f, 1.0f));
            buffers[ch][i] = c.top.lowPass (u, onePoleCoefficient (cutoff, sampleRate)) * makeup;
        }
    }
}

void TapePedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void TapePedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void TapePedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
