/*
 * Multiplies the signal by a smoothed gain and runs it through one peak filter. The gain moves
 * each sample, while the two knobs that shape the filter move once per call, so its coefficients
 * stay fixed within a block. Both channels share them and keep their own filter states.
 */
#include "engine/stomp/PushPedal.h"

namespace stomp::dsp
{
PushPedal::PushPedal()
{
    setSampleRate (48000.0);
}

void PushPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    peakStale = true;
}

void PushPedal::reset()
{
    for (auto& s : states)
        s.clear();
    gain.reset();
    driveKnob.reset();
    characterKnob.reset();
    peakStale = true;
}

template <int numChannels>
void PushPedal::run (float* const* buffers, int n, float drive, float character) noexcept
{
    drive = std::clamp (drive, 0.0f, 1.0f);
    character = std::clamp (character, 0.0f, 1.0f);
    const auto gainTarget = dbToGain (12.0f * drive);
    const auto d = driveKnob.next (drive, n, sampleRate);
    const auto c = characterKnob.next (character, n, sampleRate);
    // Compares with the values the filter was made from, not with the last block's, so slow knob
    // movement adds up until it passes the threshold.
    if (peakStale || std::abs (d - driveInUse) > 1e-4f || std::abs (c - characterInUse) > 1e-4f)
    {
        // Drive and character at 0.5 give 9 dB at 150 x sqrt (33.33), about 866 Hz.
        peak = Biquad::peak (150.0 * std::pow (33.333332, (double) c), 18.0 * d, 1.4, sampleRate);
        driveInUse = d;
        characterInUse = c;
        peakStale = false;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        for (int ch = 0; ch < numChannels; ++ch)
            buffers[ch][i] = g * states[ch].process (buffers[ch][i], peak);
    }
}

void PushPedal::process (float* left, float* right, int n, float drive, float character)
{
    float* buffers[2] = { left, right };
    run<2> (buffers, n, drive, character);
}

void PushPedal::processMono (float* mono, int n, float drive, float character)
{
    float* buffers[1] = { mono };
    run<1> (buffers, n, drive, character);
}

void PushPedal::copyLeftToRight()
{
    states[1] = states[0];
}
} // namespace stomp::dsp
