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
    biasOffset = saturate (v.stageBias);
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

void AmpPedal::reset()
{
    state = {};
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

void AmpPedal::shape (int n, float offset) noexcept
{
    auto* x = frames.data();
    for (int i = 0; i < 2 * n; ++i)
        x[i] = saturate (x[i]) - offset;
}

// The loops work on local copies of the coefficients and of the filter
// states (written back after each loop): the compiler cannot tell that the
// frame buffer does not overlap them, and would otherwise load them again on
// every sample.
void AmpPedal::processChunk (float* left, float* right, int n, float gainTarget) noexcept
{
    const auto bias = v.stageBias;
    const auto inCut = inputCut, cutG = stageCut, topG = stageTop;
    const auto emphasisShape = pre;
    const auto* g = gains.data();
    auto* f = frames.data();
    const auto load = [f] (int i)
    { return Frame { f[2 * i], f[2 * i + 1] }; };
    const auto store = [f] (int i, Frame x)
    {
        f[2 * i] = x[0];
        f[2 * i + 1] = x[1];
    };

    // Once the smoother stops moving it stays where it is.
    for (int i = 0; i < n; ++i)
    {
        gains[(size_t) i] = gain.next (gainTarget, c5);
        if (i > 0 && gains[(size_t) i] == gains[(size_t) i - 1])
        {
            std::fill (gains.begin() + i + 1, gains.begin() + n, gains[(size_t) i]);
            break;
        }
    }

    // Input high-pass, pre-emphasis, and the first stage's coupling and gain.
    {
        auto in = state.input;
        auto emphasis = state.pre;
        auto cut = state.coupling[0];
        for (int i = 0; i < n; ++i)
        {
            const auto x = emphasis.process (in.highPass (Frame { left[i], right[i] }, inCut), emphasisShape);
            store (i, g[i] * cut.highPass (x, cutG) + bias);
        }
        state.input = in;
        state.pre = emphasis;
        state.coupling[0] = cut;
    }

    for (size_t s = 0; s < (size_t) stages; ++s)
    {
        shape (n, biasOffset);
        auto top = state.top[s];
        if (s + 1 < (size_t) stages)
        {
            // This stage's top cut, the next one's coupling and gain.
            auto cut = state.coupling[s + 1];
            for (int i = 0; i < n; ++i)
                store (i, g[i] * cut.highPass (top.lowPass (load (i), topG), cutG) + bias);
            state.coupling[s + 1] = cut;
        }
        else
        {
            // The last stage's top cut, the tone stack and the power stage's
            // drive, held back by the envelope (sag).
            const auto midShape = mid, lowShape = low, toneShape = tone;
            const auto power = v.powerDrive, sag = v.sag;
            const Frame up { rise, rise }, down { fall, fall };
            auto m = state.mid;
            auto l = state.low;
            auto t = state.tone;
            auto envelope = state.follower;
            for (int i = 0; i < n; ++i)
            {
                const auto x = t.process (l.process (m.process (top.lowPass (load (i), topG), midShape), lowShape), toneShape);
                const Frame magnitude = x < 0.0f ? -x : x;
                envelope += (magnitude > envelope ? up : down) * (magnitude - envelope);
                store (i, x * power / (envelope * sag + 1.0f));
            }
            state.mid = m;
            state.low = l;
            state.tone = t;
            state.follower = envelope;
        }
        state.top[s] = top;
    }

    shape (n, 0.0f);

    const auto cutShape = cabinetCut, peakShape = cabinetPeak, topShape = cabinetTop, top2Shape = cabinetTop2;
    const auto level = v.outputLevel;
    auto cut = state.cabinetCut;
    auto peak = state.cabinetPeak;
    auto top = state.cabinetTop;
    auto top2 = state.cabinetTop2;
    for (int i = 0; i < n; ++i)
    {
        const auto x = top2.process (top.process (peak.process (cut.process (load (i), cutShape), peakShape), topShape), top2Shape) * level;
        left[i] = x[0];
        right[i] = x[1];
    }
    state.cabinetCut = cut;
    state.cabinetPeak = peak;
    state.cabinetTop = top;
    state.cabinetTop2 = top2;
}

void AmpPedal::process (float* left, float* right, int n, float drive, float character)
{
    const auto gainTarget = dbToGain (stageGainDb (v, drive));
    const auto toneTarget = (2.0f * std::clamp (character, 0.0f, 1.0f) - 1.0f) * 9.0f;
    const auto toneNow = toneDb.next (toneTarget, n, sampleRate);
    if (toneStale || std::abs (toneNow - toneInUse) > 0.001f)
        makeToneShelf (toneNow);

    for (int start = 0; start < n; start += chunk)
        processChunk (left + start, right + start, std::min (chunk, n - start), gainTarget);
}
} // namespace stomp::dsp
