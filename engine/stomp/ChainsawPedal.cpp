/*
 * Distorts a signal in stages: high-pass, smoothed gain, saturation, low-pass, hard clip, four
 * peak filters in series, then a last low-pass and level trim. Both process methods wrap their
 * buffers for one template, which settles the per-block values before working sample by sample.
 * Coefficients and gain are shared between channels, while filter memory is kept per channel.
 */
#include "engine/stomp/ChainsawPedal.h"

namespace stomp::dsp
{
ChainsawPedal::ChainsawPedal()
{
    setSampleRate (48000.0);
}

void ChainsawPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    inputCut = onePoleCoefficient (90.0, sampleRate);
    softTop = onePoleCoefficient (9000.0, sampleRate);
    outputTop = onePoleCoefficient (9500.0, sampleRate);
    // The peaks also depend on the smoothed knob, so the next run rebuilds them.
    peaksStale = true;
}

void ChainsawPedal::reset()
{
    for (auto& c : channels)
        c = {};
    gain.reset();
    teeth.reset();
    peaksStale = true;
}

void ChainsawPedal::makePeaks (float t) noexcept
{
    peaks[0] = Biquad::peak (95.0, 13.0 * t, 0.9, sampleRate);
    peaks[1] = Biquad::peak (420.0, -7.0 * t, 1.0, sampleRate);
    peaks[2] = Biquad::peak (1150.0, 17.0 * t, 1.3, sampleRate);
    peaks[3] = Biquad::peak (3100.0, 9.0 * t, 1.0, sampleRate);
    // Deeper peaks get a lower output level: 0.42 at t = 0, about 0.131 at t = 1.
    outputFactor = 0.42f / (2.2f * t + 1.0f);
    teethInUse = t;
    peaksStale = false;
}

template <int numChannels>
void ChainsawPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (20.0f + 36.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto t = teeth.next (std::clamp (character, 0.0f, 1.0f), n, sampleRate);
    // The change is measured from the value last built, so slow drift still adds up to a rebuild.
    if (peaksStale || std::abs (t - teethInUse) > 1e-4f)
        makePeaks (t);

    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[ch];
            const auto u = c.input.highPass (buffers[ch][i], inputCut);
            const auto s = c.soft.lowPass (saturate (0.25f * g * u), softTop);
            // Anything beyond 0.25 in s is clipped flat.
            auto v = std::clamp (4.0f * s, -1.0f, 1.0f);
            for (int k = 0; k < 4; ++k)
                v = c.peaks[k].process (v, peaks[k]);
            buffers[ch][i] = c.output.lowPass (v, outputTop) * outputFactor;
        }
    }
}

void ChainsawPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void ChainsawPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void ChainsawPedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
