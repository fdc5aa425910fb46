/*
 * Runs a block of samples in place through a chain of biased saturating stages, a tone stack, a
 * sagging power stage and cabinet filters. setSampleRate turns the voicing into coefficients; run
 * then sets the gain target and tone shelf for a block and cuts it into chunks for processChunk.
 * There, filter loops alternate with shape, which saturates the shared frames buffer. Mono and
 * stereo use the same template, with zip moving the two channels' filter states into paired form
 * and back. Those states stay in channels between blocks.
 */
#include "engine/stomp/AmpPedal.h"

#include <cstring>
#include <type_traits>

namespace stomp::dsp
{
// The stage count is held to at least 1 because the last stage's loop also runs the tone stack and
// power drive.
AmpPedal::AmpPedal (const Voicing& voicing)
    : v (voicing),
      stages (std::clamp (voicing.stages, 1, maxStages))
{
    setSampleRate (48000.0);
}

// Drive moves the total gain linearly in decibels and the stages share it equally: 10 to 50 dB at
// drive 0.5 gives 30 dB, or 7.5 dB for each of four stages.
float AmpPedal::stageGainDb (const Voicing& voicing, float drive) noexcept
{
    const auto total = voicing.driveMinDb + (voicing.driveMaxDb - voicing.driveMinDb) * std::clamp (drive, 0.0f, 1.0f);
    // The same clamp as in the constructor, so the divisor matches the stages that run and cannot
    // be zero.
    return total / (float) std::clamp (voicing.stages, 1, maxStages);
}

void AmpPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    inputCut = onePoleCoefficient (v.inputCutHz, sampleRate);
    stageCut = onePoleCoefficient (v.stageCutHz, sampleRate);
    stageTop = onePoleCoefficient (v.stageTopHz, sampleRate);
    // What a stage puts out for the bias alone; shape subtracts it so that silence stays centred
    // on zero.
    biasOffset = saturate (v.stageBias);
    pre = Biquad::peak (v.preBoostHz, v.preBoostDb, std::max (v.preBoostQ, 0.05f), sampleRate);
    mid = Biquad::peak (v.midHz, v.midDb, 0.8, sampleRate);
    low = Biquad::peak (v.lowHz, v.lowDb, 1.0, sampleRate);
    cabinetCut = Biquad::highPass (v.cabinetCutHz, 0.9, sampleRate);
    cabinetPeak = Biquad::peak (v.cabinetPeakHz, v.cabinetPeakDb, 1.2, sampleRate);
    cabinetTop = Biquad::lowPass (v.cabinetTopHz, 0.9, sampleRate);
    cabinetTop2 = Biquad::lowPass (1.15 * v.cabinetTopHz, 0.6, sampleRate);
    // The envelope rises with a much shorter time than it falls, so sag sets in quickly and lets
    // go slowly.
    rise = timeCoefficient (0.010, sampleRate);
    fall = timeCoefficient (0.120, sampleRate);
    // The shelf depends on the rate too, and run would otherwise keep the old one while the tone
    // value stands still.
    toneStale = true;
}

void AmpPedal::reset()
{
    channels = {};
    gain.reset();
    toneDb.reset();
    toneStale = true;
}

void AmpPedal::makeToneShelf (float db) noexcept
{
    // The corner stays below half the sample rate; the cap takes over from 1800 Hz at rates under
    // about 3673 Hz.
    tone = Biquad::highShelf (std::min (1800.0, 0.49 * sampleRate), db, sampleRate);
    toneInUse = db;
    toneStale = false;
}

// The count is in floats, not frames, so stereo passes twice its length. With 10 values, two
// vector passes cover 0 to 7 and the scalar loop does 8 and 9.
void AmpPedal::shape (int count, float offset) noexcept
{
    using zarn::audio::simd::Float4;
    auto* x = frames.data();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 y = saturate (zarn::audio::simd::load (x + i)) - offset;
        std::memcpy (x + i, &y, sizeof (y));
    }
    for (; i < count; ++i)
        x[i] = saturate (x[i]) - offset;
}

// The loops work on local copies of the coefficients and of the filter
// states (written back after each loop): the compiler cannot tell that the
// frame buffer does not overlap them, and would otherwise load them again on
// every sample.
template <typename Sample>
void AmpPedal::processChunk (StateOf<Sample>& state, float* left, float* right, int n, float gainTarget) noexcept
{
    constexpr auto stereo = std::is_same_v<Sample, Frame>;
    constexpr int width = stereo ? 2 : 1;
    const auto bias = v.stageBias;
    const auto inCut = inputCut, cutG = stageCut, topG = stageTop;
    const auto emphasisShape = pre;
    const auto* g = gains.data();
    auto* f = frames.data();
    const auto input = [left, right] (int i)
    {
        if constexpr (stereo)
            return Frame { left[i], right[i] };
        else
            return left[i];
    };
    const auto load = [f] (int i)
    {
        if constexpr (stereo)
            return Frame { f[2 * i], f[2 * i + 1] };
        else
            return f[i];
    };
    // Stereo frames lie interleaved, which lets shape treat the buffer as one flat run of floats.
    const auto store = [f] (int i, Sample x)
    {
        if constexpr (stereo)
        {
            f[2 * i] = x[0];
            f[2 * i + 1] = x[1];
        }
        else
        {
            f[i] = x;
        }
    };

    // Once the smoother stops moving it stays where it is.
    for (int i = 0; i < n; ++i)
    {
        gains[(size_t) i] = gain.next (gainTarget, c5);
        if (i > 0 && gains[(size_t) i] == gains[(size_t) i - 1])
        {
            // If values 4 and 5 are equal, 6 to n - 1 are filled with the same gain and the
            // smoother is not called again for this chunk.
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
            const auto x = emphasis.process (in.highPass (input (i), inCut), emphasisShape);
            // The bias goes in after the coupling high-pass, which would otherwise remove it as a
            // constant offset.
            store (i, g[i] * cut.highPass (x, cutG) + bias);
        }
        state.input = in;
        state.pre = emphasis;
        state.coupling[0] = cut;
    }

    for (size_t s = 0; s < (size_t) stages; ++s)
    {
        // The buffer arrives here already amplified and biased, by the loop above for stage 0 and
        // by the previous pass for later ones.
        shape (width * n, biasOffset);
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
            // Adding to an empty Sample spreads the coefficient over both lanes, so each channel
            // picks its own rise or fall below.
            const auto up = Sample {} + rise, down = Sample {} + fall;
            auto m = state.mid;
            auto l = state.low;
            auto t = state.tone;
            auto envelope = state.follower;
            for (int i = 0; i < n; ++i)
            {
                const auto x = t.process (l.process (m.process (top.lowPass (load (i), topG), midShape), lowShape), toneShape);
                const Sample magnitude = x < 0.0f ? -x : x;
                envelope += (magnitude > envelope ? up : down) * (magnitude - envelope);
                // An envelope of 0.5 with a sag of 2 divides by 2 and halves the drive; at silence
                // the divisor is 1.
                store (i, x * power / (envelope * sag + 1.0f));
            }
            state.mid = m;
            state.low = l;
            state.tone = t;
            state.follower = envelope;
        }
        state.top[s] = top;
    }

    // No bias was added before the power stage, so there is no offset to take out.
    shape (width * n, 0.0f);

    const auto cutShape = cabinetCut, peakShape = cabinetPeak, topShape = cabinetTop, top2Shape = cabinetTop2;
    const auto level = v.outputLevel;
    auto cut = state.cabinetCut;
    auto peak = state.cabinetPeak;
    auto top = state.cabinetTop;
    auto top2 = state.cabinetTop2;
    for (int i = 0; i < n; ++i)
    {
        const auto x = top2.process (top.process (peak.process (cut.process (load (i), cutShape), peakShape), topShape), top2Shape) * level;
        if constexpr (stereo)
        {
            left[i] = x[0];
            right[i] = x[1];
        }
        else
        {
            // The right pointer is null in mono and must not be touched.
            left[i] = x;
        }
    }
    state.cabinetCut = cut;
    state.cabinetPeak = peak;
    state.cabinetTop = top;
    state.cabinetTop2 = top2;
}

template <typename Visit>
void AmpPedal::zip (StateOf<float>& left, StateOf<float>& right, StateOf<Frame>& both, Visit visit) noexcept
{
    // With four stages the count is 8 for the couplings and top cuts, 14 for the seven biquads,
    // and 2 for the input pole and follower. A new state field breaks the build until it is
    // visited below.
    static_assert (sizeof (StateOf<float>) == 26 * sizeof (float), "every state value must be visited");
    const auto pole = [&visit] (auto& l, auto& r, auto& lr)
    { visit (l.s, r.s, lr.s); };
    const auto biquad = [&visit] (auto& l, auto& r, auto& lr)
    {
        visit (l.z1, r.z1, lr.z1);
        visit (l.z2, r.z2, lr.z2);
    };
    pole (left.input, right.input, both.input);
    biquad (left.pre, right.pre, both.pre);
    for (size_t k = 0; k < maxStages; ++k)
    {
        pole (left.coupling[k], right.coupling[k], both.coupling[k]);
        pole (left.top[k], right.top[k], both.top[k]);
    }
    biquad (left.mid, right.mid, both.mid);
    biquad (left.low, right.low, both.low);
    biquad (left.tone, right.tone, both.tone);
    biquad (left.cabinetCut, right.cabinetCut, both.cabinetCut);
    biquad (left.cabinetPeak, right.cabinetPeak, both.cabinetPeak);
    biquad (left.cabinetTop, right.cabinetTop, both.cabinetTop);
    biquad (left.cabinetTop2, right.cabinetTop2, both.cabinetTop2);
    visit (left.follower, right.follower, both.follower);
}

template <typename Sample>
void AmpPedal::run (float* left, float* right, int n, float drive, float character) noexcept
{
    const auto gainTarget = stageGain (stageGainDb (v, drive));
    // Character 0 gives -9 dB, 0.5 gives 0 dB and 1 gives +9 dB.
    const auto toneTarget = (2.0f * std::clamp (character, 0.0f, 1.0f) - 1.0f) * 9.0f;
    const auto toneNow = toneDb.next (toneTarget, n, sampleRate);
    // The comparison is with the shelf in use, not the previous block's value, so slow drifts add
    // up until they pass 0.001 dB and cause a rebuild.
    if (toneStale || std::abs (toneNow - toneInUse) > 0.001f)
        makeToneShelf (toneNow);

    if constexpr (std::is_same_v<Sample, Frame>)
    {
        // Both channels' states side by side for the block, and back.
        StateOf<Frame> both;
        zip (channels[0], channels[1], both, [] (float& l, float& r, Frame& lr)
             { lr = Frame { l, r }; });
        // The paired state runs on from chunk to chunk, and the gain smoother likewise, so the
        // cuts leave no seam.
        for (int start = 0; start < n; start += chunk)
            processChunk (both, left + start, right + start, std::min (chunk, n - start), gainTarget);
        zip (channels[0], channels[1], both, [] (float& l, float& r, Frame& lr)
             {
                 l = lr[0];
                 r = lr[1]; });
    }
    else
    {
        for (int start = 0; start < n; start += chunk)
            processChunk (channels[0], left + start, right, std::min (chunk, n - start), gainTarget);
    }
}

void AmpPedal::process (float* left, float* right, int n, float drive, float character)
{
    run<Frame> (left, right, n, drive, character);
}

// Advances the first channel's state alone; the second keeps what it last held.
void AmpPedal::processMono (float* mono, int n, float drive, float character)
{
    run<float> (mono, nullptr, n, drive, character);
}

// After a mono stretch this brings the second channel's filter memory level with the first, so
// that stereo processing goes on from equal states.
void AmpPedal::copyLeftToRight()
{
    channels[1] = channels[0];
}
} // namespace stomp::dsp
