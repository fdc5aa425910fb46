/*
 * Folds a driven signal by passing it through a sine repeatedly, then removes any constant offset
 * and halves the level. Gain and fold count glide per sample and are shared by the channels; the
 * high-pass memory is each channel's only state. The folder itself is a pure function of its
 * arguments.
 */
#include "engine/stomp/FoldPedal.h"

namespace stomp::dsp
{
FoldPedal::FoldPedal()
{
    setSampleRate (48000.0);
}

// With h = 2.5 the first sine is folded once more, then blended halfway towards a third pass. As h
// nears 3 the blend reaches that third pass, so moving the knob across a whole number makes no
// jump.
float FoldPedal::fold (float x, float g, float h) noexcept
{
    constexpr auto piF = (float) pi;
    auto s = std::sin (x * piF * 0.5f * g);
    const auto whole = std::clamp ((int) h, 1, 6);
    for (int k = 1; k < whole; ++k)
        s = std::sin (piF * s);
    const auto fraction = h - std::floor (h);
    // At six folds there is no further pass to blend in.
    if (whole < 6 && fraction > 0.0f)
        s += (std::sin (piF * s) - s) * fraction;
    return s;
}

void FoldPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    dcCut = onePoleCoefficient (15.0, sampleRate);
}

void FoldPedal::reset()
{
    for (auto& d : dc)
        d.clear();
    gain.reset();
    folds.reset();
}

template <int numChannels>
void FoldPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    const auto gainTarget = dbToGain (30.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto foldsTarget = 1.0f + 5.0f * std::clamp (character, 0.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        const auto h = folds.next (foldsTarget, c5);
        // A lopsided input can leave the folder with an offset, which the high-pass takes out.
        for (int ch = 0; ch < numChannels; ++ch)
            buffers[ch][i] = dc[ch].highPass (fold (buffers[ch][i], g, h), dcCut) * 0.5f;
    }
}

void FoldPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void FoldPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void FoldPedal::copyLeftToRight()
{
    dc[1] = dc[0];
}
} // namespace stomp::dsp
