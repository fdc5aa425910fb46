/*
 * Distorts audio in place. Both process calls go through run, which turns the knobs into a
 * smoothed gain and slew limit shared by the channels, then passes each sample through
 * processSample. Filter and limiter memory is kept per channel; setSampleRate leaves it alone and
 * reset clears it.
 */
#include "engine/stomp/RodentPedal.h"

namespace stomp::dsp
{
namespace
{
// The clipper's antiderivative: z^2 / 2 inside the rails, |z| - 1/2 beyond.
float clipIntegral (float z) noexcept
{
    const auto a = std::abs (z);
    return a <= 1.0f ? 0.5f * z * z : a - 0.5f;
}
} // namespace

RodentPedal::RodentPedal()
{
    setSampleRate (48000.0);
}

float RodentPedal::slewStep (float p, float y, float v, float m) noexcept
{
    const auto d0 = p - y;
    const auto d1 = v - y;
    // With p = 1, y = 0, v = -3 and m = 0.1, a quarter of the jump lies above y, so the step is (2
    // * 1/4 - 1) * 0.1 = -0.05.
    if ((d0 > m && d1 < -m) || (d0 < -m && d1 > m))
        return (2.0f * d0 / (d0 - d1) - 1.0f) * (d0 > 0.0f ? m : -m);
    return std::clamp (std::clamp (v, -8.0f, 8.0f) - y, -m, m);
}

float RodentPedal::clip (float z, float z0) noexcept
{
    // From z0 = 0 to z = 2 this gives 1.5 / 2 = 0.75. Nearly equal inputs would divide by almost
    // nothing, so they take the clipped midpoint.
    if (std::abs (z - z0) > 1e-4f)
        return (clipIntegral (z) - clipIntegral (z0)) / (z - z0);
    return std::clamp ((z + z0) * 0.5f, -1.0f, 1.0f);
}

void RodentPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    inputCut = onePoleCoefficient (55.0, sampleRate);
    outputTop = onePoleCoefficient (7500.0, sampleRate);
    // Makes the next run work out bandwidthTop for the new rate even if the corner has not moved.
    bandwidthHz = -1.0f;
}

void RodentPedal::reset()
{
    for (auto& c : channels)
        c = {};
    gain.reset();
    slew.reset();
}

float RodentPedal::processSample (Channel& c, float x, float g, float m) noexcept
{
    const auto v = c.bandwidth.lowPass (g * c.input.highPass (x, inputCut), bandwidthTop);
    // Must come before c.p is overwritten: the limiter needs the previous input to spot a jump
    // across its band.
    c.y += slewStep (c.p, c.y, v, m);
    c.p = v;
    const auto clipped = clip (c.y, c.z0);
    c.z0 = c.y;
    return c.output.lowPass (clipped, outputTop) * 0.42f;
}

template <int numChannels>
void RodentPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (6.0f + 54.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto slewTarget = 90000.0f * std::pow (0.013333334f, std::clamp (character, 0.0f, 1.0f));
    // The corner stays at 20 kHz up to a gain of 100 (40 dB), then falls to 2 kHz at 1000 (60 dB).
    const auto corner = std::clamp (2000000.0f / gainTarget, 2000.0f, 20000.0f);
    if (bandwidthHz < 0.0f || std::abs (corner - bandwidthHz) > 0.5f)
    {
        bandwidthHz = corner;
        bandwidthTop = onePoleCoefficient (corner, sampleRate);
    }

    const auto rate = (float) sampleRate;
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        const auto m = slew.next (slewTarget, c5) / rate;
        for (int ch = 0; ch < numChannels; ++ch)
            buffers[ch][i] = processSample (channels[ch], buffers[ch][i], g, m);
    }
}

void RodentPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void RodentPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void RodentPedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
