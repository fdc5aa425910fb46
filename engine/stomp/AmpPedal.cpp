#include "engine/stomp/AmpPedal.h"

namespace stomp::dsp
{
AmpPedal::AmpPedal (const Voicing& voicing)
    : v (voicing),
      stages (std::clamp (voicing.stages, 1, maxStages))
{
    setSampleRate (48000.0);
}

float AmpPedal::stageGainDb (const Voicing& voicing, float drive) noexcept
{
    const auto total = voicing.driveMinDb + (voicing.driveMaxDb - voicing.driveMinDb) * std::clamp (drive, 0.0f, 1.0f);
    return total / (float) std::clamp (voicing.stages, 1, maxStages);
}

void AmpPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    inputCut = onePoleCoefficient (v.inputCutHz, sampleRate);
    stageCut = onePoleCoefficient (v.stageCutHz, sampleRate);
    stageTop = onePoleCoefficient (v.stageTopHz, sampleRate);
    biasOffset = std::tanh (v.stageBias);
    pre = Biquad::peak (v.preBoostHz, v.preBoostDb, std::max (v.preBoostQ, 0.05f), sampleRate);
    mid = Biquad::peak (v.midHz, v.midDb, 0.8, sampleRate);
    low = Biquad::peak (v.lowHz, v.lowDb, 1.0, sampleRate);
    cabinetCut = Biquad::highPass (v.cabinetCutHz, 0.9, sampleRate);
    cabinetPeak = Biquad::peak (v.cabinetPeakHz, v.cabinetPeakDb, 1.2, sampleRate);
    cabinetTop = Biquad::lowPass (v.cabinetTopHz, 0.9, sampleRate);
    cabinetTop2 = Biquad::lowPass (1.15 * v.cabinetTopHz, 0.6, sampleRate);
    rise = timeCoefficient (0.010, sampleRate);
    fall = timeCoefficient (0.120, sampleRate);
    toneStale = true;
}

void AmpPedal::Channel::clear() noexcept
{
    input.clear();
    pre.clear();
    for (auto& s : coupling)
        s.clear();
    for (auto& s : top)
        s.clear();
    mid.clear();
    low.clear();
    tone.clear();
    cabinetCut.clear();
    cabinetPeak.clear();
    cabinetTop.clear();
    cabinetTop2.clear();
    follower = 0.0f;
}

void AmpPedal::reset()
{
    for (auto& c : channels)
        c.clear();
    gain.reset();
    toneDb.reset();
    toneStale = true;
}

void AmpPedal::makeToneShelf (float db) noexcept
{
    tone = Biquad::highShelf (std::min (1800.0, 0.49 * sampleRate), db, sampleRate);
    toneInUse = db;
    toneStale = false;
}

float AmpPedal::processSample (Channel& c, float x, float g) noexcept
{
    x = c.input.highPass (x, inputCut);
    x = c.pre.process (x, pre);
    for (int s = 0; s < stages; ++s)
    {
        x = c.coupling[(size_t) s].highPass (x, stageCut);
        x = saturate (g * x + v.stageBias) - biasOffset;
        x = c.top[(size_t) s].lowPass (x, stageTop);
    }
    x = c.mid.process (x, mid);
    x = c.low.process (x, low);
    x = c.tone.process (x, tone);

    const auto magnitude = std::abs (x);
    c.follower += (magnitude > c.follower ? rise : fall) * (magnitude - c.follower);
    x = saturate (x * v.powerDrive / (c.follower * v.sag + 1.0f));

    x = c.cabinetCut.process (x, cabinetCut);
    x = c.cabinetPeak.process (x, cabinetPeak);
    x = c.cabinetTop.process (x, cabinetTop);
    x = c.cabinetTop2.process (x, cabinetTop2);
    return x * v.outputLevel;
}

void AmpPedal::process (float* left, float* right, int n, float drive, float character)
{
    const auto gainTarget = dbToGain (stageGainDb (v, drive));
    const auto toneTarget = (2.0f * std::clamp (character, 0.0f, 1.0f) - 1.0f) * 9.0f;
    const auto toneNow = toneDb.next (toneTarget, n, sampleRate);
    if (toneStale || std::abs (toneNow - toneInUse) > 0.001f)
        makeToneShelf (toneNow);

    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        left[i] = processSample (channels[0], left[i], g);
        right[i] = processSample (channels[1], right[i], g);
    }
}
} // namespace stomp::dsp
