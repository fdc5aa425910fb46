/*
 * Combines each driven, clipped sample with an earlier one by XORing their magnitudes as integers.
 * The earlier samples come from one circular history per channel, with a write position common to
 * both. Prepare must run first, because it creates the histories; until then run leaves the audio
 * untouched. Gain glides per sample, while the gap is fixed for a block.
 */
#include "engine/stomp/GlitchPedal.h"

namespace stomp::dsp
{
namespace
{
// The sign of the result: negative when exactly one of the two is.
bool negative (float v) noexcept { return v < 0.0f; }
} // namespace

GlitchPedal::GlitchPedal()
{
    setSampleRate (48000.0);
}

void GlitchPedal::prepare (double rate, int)
{
    const auto needed = std::max ((int) (0.003 * rate), 4) + 11;
    int size = 1;
    // A power of two lets the mask wrap indices: at 48000 Hz about 155 samples are needed, so size
    // is 256 and mask 255.
    while (size <= needed)
        size *= 2;
    for (auto& h : history)
        h.assign ((size_t) size, 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void GlitchPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
}

void GlitchPedal::reset()
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    writeIndex = 0;
    gain.reset();
}

template <int numChannels>
void GlitchPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto size = mask + 1;
    if (size < 4)
        return; // not prepared: nothing to read from

    const auto gainTarget = dbToGain (24.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto gapSamples = std::max (1.0, sampleRate * 0.001 * 0.02 * std::pow (150.0, (double) std::clamp (character, 0.0f, 1.0f)));
    // Keeps the read inside the history even if the rate now exceeds the prepared one.
    const auto gap = std::clamp ((int) std::round (gapSamples), 1, size - 3);

    float lastGain = -1.0f, makeup = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        // The make-up level is worked out again only when the gain moves; it runs from 6 dB at
        // unity gain to 7.8 dB at 24 dB.
        if (g != lastGain)
        {
            lastGain = g;
            const auto driven = std::clamp (20.0f * std::log10 (std::max (g, 1.0f)) / 24.0f, 0.0f, 1.0f);
            makeup = std::pow (10.0f, (6.0f + 1.8f * driven) / 20.0f);
        }
        // A whole gap reads one stored sample exactly.
        const auto readIndex = (writeIndex - gap) & mask;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& h = history[ch];
            const auto x = std::clamp (g * buffers[ch][i], -1.0f, 1.0f);
            const auto r = h[(size_t) readIndex];
            // Magnitudes 5 and 3 give 6, while equal magnitudes cancel to 0.
            const auto q = (int) std::nearbyint (std::abs (x) * 2047.0f) ^ (int) std::nearbyint (std::abs (r) * 2047.0f);
            const auto magnitude = (float) q / 2047.0f * 0.5f * makeup;
            buffers[ch][i] = negative (x) != negative (r) ? -magnitude : magnitude;
            // The clipped input is stored, not the result, so nothing feeds back.
            h[(size_t) writeIndex] = x;
        }
        writeIndex = (writeIndex + 1) & mask;
    }
}

void GlitchPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void GlitchPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void GlitchPedal::copyLeftToRight()
{
    // The write position is shared, so copying the contents is enough.
    std::copy (history[0].begin(), history[0].end(), history[1].begin());
}
} // namespace stomp::dsp
