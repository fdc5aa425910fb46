/*
 * Runs each channel through three filters in series, with gains that glide once per block. The
 * setters only store a target or raise the stale flag; the next run moves the gains and redesigns
 * the filters that need it. Both channels share the coefficients but keep their own filter memory.
 */
#include "engine/stomp/EqPedal.h"

namespace stomp::dsp
{
EqPedal::EqPedal()
{
    setSampleRate (48000.0);
}

void EqPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    stale = true;
}

void EqPedal::reset()
{
    for (auto& c : channels)
        c = {};
    lowDb.reset();
    midDb.reset();
    highDb.reset();
    stale = true;
}

// Takes effect through the smoother in run, and the target survives reset.
void EqPedal::setThirdKnob (float db)
{
    highTarget = std::clamp (db, -24.0f, 12.0f);
}

template <int numChannels>
void EqPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    // The knob's middle gives 0 dB, and 0.75 gives (1.5 - 1) * 12 = +6 dB.
    const auto l = lowDb.next ((2.0f * std::clamp (drive, 0.0f, 1.0f) - 1.0f) * 12.0f, n, sampleRate);
    const auto m = midDb.next ((2.0f * std::clamp (character, 0.0f, 1.0f) - 1.0f) * 12.0f, n, sampleRate);
    const auto h = highDb.next (highTarget, n, sampleRate);
    // Keeps each corner below half the sample rate: at 8000 Hz the 5000 Hz shelf moves to 3920 Hz.
    const auto top = 0.49 * sampleRate;
    if (stale || std::abs (l - lowInUse) > 0.001f)
    {
        low = Biquad::lowShelf (std::min (120.0, top), l, sampleRate);
        lowInUse = l;
    }
    if (stale || std::abs (m - midInUse) > 0.001f)
    {
        mid = Biquad::peak (std::min (1000.0, top), m, 0.7, sampleRate);
        midInUse = m;
    }
    if (stale || std::abs (h - highInUse) > 0.001f)
    {
        high = Biquad::highShelf (std::min (5000.0, top), h, sampleRate);
        highInUse = h;
    }
    // Cleared only after all three tests, since each filter must see the flag.
    stale = false;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[ch];
        auto* x = buffers[ch];
        for (int i = 0; i < n; ++i)
            x[i] = c.high.process (c.mid.process (c.low.process (x[i], low), mid), high);
    }
}

void EqPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void EqPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void EqPedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
