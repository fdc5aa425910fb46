// The distortion's audio-thread work: one sample at a time (distortSample,
// which the preview voice runs on its oscillator) and a whole block at a time
// (distortBlock, which the audio callback runs on the voice's output), bit for
// bit the same: the block path runs the off path in one tight loop, and the
// wet path with the oversampled shaper on four samples side by side. Its
// interpolation, curve and decimation do for each sample the very operations
// of the sample path in the same order (lane by lane), four samples at once.

#include "engine/EffectCurves.h"
#include "engine/Effects.h"

#include "engine/EffectTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarn::audio
{
namespace
{
using simd::Float4;

// The dry path's all-pass: (c + z^-1) / (1 + c z^-1) delays low
// frequencies by (1 - c) / (1 + c) = 0.1 samples.
constexpr float dryAllPass = 0.81818175f;

void store (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

float gainForDb (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

float Effects::Slew::step (float& state, float u) const noexcept
{
    const auto e = u - state;
    state += e * k / (std::abs (e) * kOverMaxStep + 1.0f);
    return state;
}

void Effects::glideStep() noexcept
{
    on += (onTarget - on) * onCoef;
    drive += (driveTarget - drive) * glideCoef;
    mix += (mixTarget - mix) * glideCoef;
    voicing += (voicingTarget - voicing) * glideCoef;
    if (voicingTarget == 0.0f && voicing < 1.0e-4f)
        voicing = 0.0f;
}

bool Effects::glidesSettled() const noexcept
{
    auto nextVoicing = voicing + (voicingTarget - voicing) * glideCoef;
    if (voicingTarget == 0.0f && nextVoicing < 1.0e-4f)
        nextVoicing = 0.0f;
    return on + (onTarget - on) * onCoef == on
           && drive + (driveTarget - drive) * glideCoef == drive
           && mix + (mixTarget - mix) * glideCoef == mix
           && nextVoicing == voicing;
}

float Effects::dryStep (float x) noexcept
{
    glideStep();

    dryRing[(size_t) dryIndex] = x;
    const auto d = dryRing[(size_t) ((dryIndex - 15) & 31)];
    dryIndex = (dryIndex + 1) & 31;
    const auto v = dryAllPass * (d - allPassOut) + allPassIn;
    allPassIn = d;
    allPassOut = v;
    return v;
}

float Effects::distortSample (float x, float inputGain) noexcept
{
    const auto v = dryStep (x);

    const auto g = inputGain;
    if (on > 1.0e-5f || onTarget > 0.0f)
    {
        const auto y = distort (g * x, type);
        const auto dry = type == crushType ? x : v;
        return x + on * ((dry + mix * (y / g - dry)) - x);
    }

    // Fully off: keep the band split and the oversampler's history current,
    // so that switching on starts from a primed filter.
    const auto gx = g * x;
    split1 += (gx - split1) * splitCoef;
    split2 += (split1 - split2) * splitCoef;
    pushHistory (gx - split2);
    return x;
}

void Effects::pushHistory (float x) noexcept
{
    history[(size_t) historyIndex] = history[(size_t) historyIndex + 16] = x;
    historyIndex = (historyIndex + 1) & 15;
}

namespace
{
// A dot product of n floats (a multiple of 4) in four interleaved
// partial sums, added as (0 + 2) + (1 + 3).
template <size_t n>
float dot (const float* a, const float* b) noexcept
{
    static_assert (n % 4 == 0);
    simd::Float4 acc {};
    for (size_t i = 0; i < n; i += 4)
        acc += simd::load (a + i) * simd::load (b + i);
    return simd::sum (acc);
}

// The four phases of the interpolation at once: u[p] = 4 (sum over k of
// h[4k + p] x window[k]), the window oldest first.
simd::Float4 interpolate (const std::array<std::array<float, 4>, 16>& phaseTaps, const float* window) noexcept
{
    simd::Float4 u4 {};
    for (size_t m = 0; m < 16; ++m)
        u4 += simd::load (phaseTaps[m].data()) * window[m];
    return u4 * 4.0f;
}
} // namespace

float Effects::shapeOversampled (float in, int t, float gain) noexcept
{
    pushHistory (in);
    const auto* window = history.data() + historyIndex;

    if (t == slewType && drive != slewDrive)
    {
        slewDrive = drive;
        slewLaw = Slew::atDrive (drive, sampleRate);
    }

    auto u4 = interpolate (phaseTaps, window);
    if (t == slewType)
        for (int p = 0; p < 4; ++p)
            u4[p] = slewLaw.step (slewState, u4[p]);
    else
        u4 = curves::shapeOf (t, u4, simd::splat (gain));

    for (int p = 0; p < 4; ++p)
    {
        ring[(size_t) ringIndex] = ring[(size_t) ringIndex + numTaps] = u4[p];
        ringIndex = (ringIndex + 1) & (numTaps - 1);
    }

    return dot<numTaps> (decimationTaps.data(), ring.data() + ringIndex);
}

void Effects::updateGains (int t) noexcept
{
    if (t == gainType && drive == gainDrive)
        return;
    const auto& row = distortionTypes[(size_t) t];
    gainType = t;
    gainDrive = drive;
    highGain = gainForDb (row.driveRangeDb * drive);
    lowGain = gainForDb (row.driveRangeDb * row.lowBandShare * drive);
    level = compensation (t, drive);
}

Effects::Front Effects::front (float x, int t) noexcept
{
    split1 += (x - split1) * splitCoef;
    split2 += (split1 - split2) * splitCoef;

    updateGains (t);

    Front f;
    f.level = level;
    f.lowGain = lowGain;
    float high = x;
    if (! model303)
    {
        f.low = split2;
        high = x - split2;
    }

    f.gain = highGain;

    if (hasPreFilter)
    {
        pre += (high - pre) * preCoef;
        high = (t == 10 ? 0.35f * high : high) + (high - pre);
    }

    const auto e = voicing;
    f.emphasis = e;
    emphasis += (high - emphasis) * emphasisCoef;
    f.in = e > 0.0f ? (high - emphasis) * (e + 1.0f) + emphasis : high;
    return f;
}

float Effects::lowBand (const Front& f, int t) const noexcept
{
    // With the 303 flag the whole signal goes through the shaper.
    return model303 ? 0.0f : curve (t, f.low, f.lowGain) * f.level;
}

float Effects::back (float x, float shaped, float compensationLevel, float yLow, float emphasisAmount) noexcept
{
    auto yHigh = shaped * compensationLevel;

    const auto e = emphasisAmount;
    deemphasis += (yHigh - deemphasis) * emphasisCoef;
    if (e > 0.0f)
        yHigh = (yHigh - deemphasis) / (e + 1.0f) + deemphasis;

    auto y = yLow + yHigh;
    if (postCoef < 1.0f)
    {
        post += (y - post) * postCoef;
        y = post;
    }
    return tail (x, y);
}

float Effects::distort (float x, int t) noexcept
{
    t = std::clamp (t, 0, numTypes - 1);

    if (t == crushType)
    {
        pushHistory (x);
        const auto hold = 1.0 + 15.0 * (double) drive;
        crushCounter += 1.0;
        if (crushCounter >= hold)
        {
            crushCounter -= hold;
            const auto levels = std::exp2 (15.0f - 13.0f * drive);
            crushHeld = std::round (x * levels) / levels;
        }
        return tail (x, crushHeld * compensation (crushType, drive));
    }

    const auto f = front (x, t);
    const auto yLow = lowBand (f, t);
    return back (x, shapeOversampled (f.in, t, f.gain), f.level, yLow, f.emphasis);
}

float Effects::tail (float x, float y) noexcept
{
    tone += (y - tone) * toneCoef;
    auto out = 0.9995f * dcOut + (tone - dcIn);
    dcIn = tone;
    dcOut = out;

    if (model303)
        return out;

    inPower += (x * x - inPower) * levelCoef;
    outPower += (out * out - outPower) * levelCoef;
    if (inPower > 1.0e-8f && outPower > 1.0e-8f)
    {
        const auto wanted = std::clamp (std::sqrt (inPower / outPower), 0.25f, 4.0f);
        levelGain += (wanted - levelGain) * levelCoef;
    }
    return out * levelGain;
}

void Effects::distortBlock (float* samples, int n, float inputGain) noexcept
{
    if (onTarget <= 0.0f)
    {
        if (isOff())
        {
            primeBlock (samples, n, inputGain);
            return;
        }
        // Fading out: the wet path ends somewhere in the block.
        for (int i = 0; i < n; ++i)
            samples[i] = distortSample (samples[i], inputGain);
        return;
    }

    if (type == crushType)
    {
        for (int i = 0; i < n; ++i)
            samples[i] = distortSample (samples[i], inputGain);
        return;
    }

    for (int start = 0; start < n; start += blockChunk)
        wetChunk (samples + start, std::min (blockChunk, n - start), inputGain);
}

void Effects::passSilence (int n) noexcept
{
    if (type != crushType || onTarget <= 0.0f)
        return;

    const auto hold = 1.0 + 15.0 * (double) drive;
    for (int i = 0; i < n; ++i)
    {
        crushCounter += 1.0;
        if (crushCounter >= hold)
        {
            crushCounter -= hold;
            crushHeld = 0.0f;
        }
    }
}

void Effects::primeBlock (const float* samples, int n, float inputGain) noexcept
{
    // The glides do not depend on the signal: they may run on their own.
    if (! glidesSettled())
        for (int i = 0; i < n; ++i)
            glideStep();

    // The dry path's all-pass takes the input of 15 samples before, and the
    // band split runs on every sample; only the last 32 inputs and the last
    // 16 of the shaper's inputs are kept, as the ring and the history would
    // hold them after n pushes. The states sit in locals, in registers.
    auto apIn = allPassIn, apOut = allPassOut;
    auto s1 = split1, s2 = split2;
    const auto c = splitCoef;
    const auto g = inputGain;
    const auto keptFrom = std::max (0, n - 16);
    const auto step = [&] (int i, float d) noexcept
    {
        const auto v = dryAllPass * (d - apOut) + apIn;
        apIn = d;
        apOut = v;
        const auto gx = g * samples[i];
        s1 += (gx - s1) * c;
        s2 += (s1 - s2) * c;
        return gx - s2;
    };

    // d for sample i: the ring's input 15 samples back, then the block's own.
    std::array<float, 15> before;
    for (int i = 0; i < 15; ++i)
        before[(size_t) i] = dryRing[(size_t) ((dryIndex + i - 15) & 31)];
    std::array<float, 16> kept {};
    const auto run = [&] (int from, int to) noexcept
    {
        const auto ringEnd = std::min (to, 15);
        for (int i = from; i < ringEnd; ++i)
            kept[(size_t) (i & 15)] = step (i, before[(size_t) i]);
        for (int i = std::max (from, 15); i < to; ++i)
            kept[(size_t) (i & 15)] = step (i, samples[i - 15]);
    };
    const auto lastStart = keptFrom;
    {
        // Before the last 16 samples nothing needs keeping.
        const auto ringEnd = std::min (lastStart, 15);
        for (int i = 0; i < ringEnd; ++i)
            (void) step (i, before[(size_t) i]);
        for (int i = 15; i < lastStart; ++i)
            (void) step (i, samples[i - 15]);
    }
    run (lastStart, n);

    for (int i = std::max (0, n - 32); i < n; ++i)
        dryRing[(size_t) ((dryIndex + i) & 31)] = samples[i];
    dryIndex = (dryIndex + n) & 31;
    for (int i = keptFrom; i < n; ++i)
    {
        const auto at = (size_t) ((historyIndex + i) & 15);
        history[at] = history[at + 16] = kept[(size_t) (i & 15)];
    }
    historyIndex = (historyIndex + n) & 15;

    allPassIn = apIn;
    allPassOut = apOut;
    split1 = s1;
    split2 = s2;
}

/** What the front of one chunk hands the shaper and the back: per sample,
    or once for the chunk while the glides stand still. */
struct Effects::Chunk
{
    static constexpr int pad = 4; // a partial group of four reads and writes this far past the chunk
    static constexpr int span = 16 + blockChunk + pad;

    bool gliding = false;
    float on = 0.0f, mix = 0.0f, gain = 1.0f, lowGain = 1.0f, level = 1.0f, emphasis = 0.0f, drive = 0.0f;

    alignas (16) std::array<float, span> hist; // the shaper's inputs, the 16 before the chunk first
    alignas (16) std::array<float, blockChunk + pad> lows, yLows, shaped, gains, lowGains, levels;
    std::array<float, blockChunk> dry, ons, mixes, emphases, drives;
    // The oversampled values by phase: phase p of the chunk's sample i at
    // [p][16 + i], those of the 16 samples before the chunk first.
    alignas (16) std::array<std::array<float, span>, 4> phases;
};

void Effects::wetChunk (float* x, int m, float g) noexcept
{
    Chunk chunk;
    chunk.gliding = ! glidesSettled();
    if (chunk.gliding)
        chunkFront<true> (chunk, x, m, g);
    else
        chunkFront<false> (chunk, x, m, g);

    switch (type)
    {
        case 0:
            chunkShape<0> (chunk, m);
            break;
        case 1:
            chunkShape<1> (chunk, m);
            break;
        case 2:
            chunkShape<2> (chunk, m);
            break;
        case 3:
            chunkShape<3> (chunk, m);
            break;
        case 4:
            chunkShape<4> (chunk, m);
            break;
        case 5:
            chunkShape<5> (chunk, m);
            break;
        case 6:
            chunkShape<6> (chunk, m);
            break;
        case 8:
            chunkShape<8> (chunk, m);
            break;
        case 9:
            chunkShape<9> (chunk, m);
            break;
        case 10:
            chunkShape<10> (chunk, m);
            break;
        case 11:
            chunkShape<11> (chunk, m);
            break;
        case 12:
            chunkShape<12> (chunk, m);
            break;
        case 13:
            chunkShape<13> (chunk, m);
            break;
        case 14:
            chunkShape<14> (chunk, m);
            break;
        case 15:
            chunkShape<15> (chunk, m);
            break;
        case 16:
            chunkShape<16> (chunk, m);
            break;
        default:
            chunkShape<17> (chunk, m);
            break;
    }

    if (chunk.gliding)
        chunkBack<true> (chunk, x, m, g);
    else
        chunkBack<false> (chunk, x, m, g);
}

template <bool gliding>
void Effects::chunkFront (Chunk& c, const float* x, int m, float g) noexcept
{
    const auto t = type;
    if constexpr (! gliding)
    {
        updateGains (t);
        c.on = on;
        c.mix = mix;
        c.gain = highGain;
        c.lowGain = lowGain;
        c.level = level;
        c.emphasis = voicing;
        c.drive = drive;
    }

    std::copy_n (history.data() + historyIndex, 16, c.hist.data());

    // The dry path's all-pass takes the input of 15 samples before: from the
    // ring for the chunk's first 15 samples, then from the chunk itself.
    std::array<float, 15> before;
    for (int i = 0; i < 15; ++i)
        before[(size_t) i] = dryRing[(size_t) ((dryIndex + i - 15) & 31)];

    auto apIn = allPassIn, apOut = allPassOut;
    auto s1 = split1, s2 = split2;
    auto preState = pre, emphasisState = emphasis;
    const auto splitK = splitCoef, emphasisK = emphasisCoef, preK = preCoef;
    const auto withPreFilter = hasPreFilter;
    const auto pedalOd = t == 10;
    const auto splitLows = ! model303;

    const auto step = [&] (int i, float d) noexcept
    {
        const auto k = (size_t) i;
        if constexpr (gliding)
            glideStep();

        const auto v = dryAllPass * (d - apOut) + apIn;
        apIn = d;
        apOut = v;
        c.dry[k] = v;

        const auto gx = g * x[i];
        s1 += (gx - s1) * splitK;
        s2 += (s1 - s2) * splitK;

        if constexpr (gliding)
        {
            updateGains (t);
            c.ons[k] = on;
            c.mixes[k] = mix;
            c.drives[k] = drive;
            c.gains[k] = highGain;
            c.lowGains[k] = lowGain;
            c.levels[k] = level;
            c.emphases[k] = voicing;
        }

        float high = gx;
        if (splitLows)
        {
            c.lows[k] = s2;
            high = gx - s2;
        }

        if (withPreFilter)
        {
            preState += (high - preState) * preK;
            high = (pedalOd ? 0.35f * high : high) + (high - preState);
        }

        const auto e = gliding ? voicing : c.emphasis;
        emphasisState += (high - emphasisState) * emphasisK;
        c.hist[16 + k] = e > 0.0f ? (high - emphasisState) * (e + 1.0f) + emphasisState : high;
    };

    const auto fromRing = std::min (m, 15);
    for (int i = 0; i < fromRing; ++i)
        step (i, before[(size_t) i]);
    for (int i = 15; i < m; ++i)
        step (i, x[i - 15]);

    for (int i = std::max (0, m - 32); i < m; ++i)
        dryRing[(size_t) ((dryIndex + i) & 31)] = x[i];
    dryIndex = (dryIndex + m) & 31;

    for (size_t k = (size_t) m; k < (size_t) m + Chunk::pad; ++k)
    {
        c.hist[16 + k] = 0.0f;
        c.lows[k] = 0.0f;
        c.gains[k] = c.lowGains[k] = c.levels[k] = 1.0f;
    }

    allPassIn = apIn;
    allPassOut = apOut;
    split1 = s1;
    split2 = s2;
    pre = preState;
    emphasis = emphasisState;
}

template <int t>
void Effects::chunkShape (Chunk& c, int m) noexcept
{
    const auto gainsAt = [&c] (const std::array<float, blockChunk + Chunk::pad>& values, float constant, int i)
    { return c.gliding ? simd::load (values.data() + i) : simd::splat (constant); };

    // The band below the split, shaped four samples at a time.
    if (model303)
    {
        std::fill_n (c.yLows.begin(), m, 0.0f);
    }
    else
    {
        for (int i = 0; i < m; i += 4)
        {
            const auto y = curves::shape<t> (simd::load (c.lows.data() + i), gainsAt (c.lowGains, c.lowGain, i));
            store (c.yLows.data() + i, y * gainsAt (c.levels, c.level, i));
        }
    }

    for (size_t j = 0; j < 16; ++j)
        for (size_t p = 0; p < 4; ++p)
            c.phases[p][j] = ring[(size_t) ringIndex + 4 * j + p];
    for (size_t k = (size_t) m; k < (size_t) m + Chunk::pad; ++k)
        for (auto& phase : c.phases)
            phase[16 + k] = 0.0f;

    // The four phases of four samples: u[p] = 4 (sum over k of
    // h[4 (15 - k) + p] x window[k]) for each sample's window, added in the
    // sample path's order.
    for (int i = 0; i < m; i += 4)
    {
        Float4 u0 {}, u1 {}, u2 {}, u3 {};
        for (size_t k = 0; k < 16; ++k)
        {
            const auto w = simd::load (c.hist.data() + i + 1 + k);
            u0 += phaseTapLanes[4 * k] * w;
            u1 += phaseTapLanes[4 * k + 1] * w;
            u2 += phaseTapLanes[4 * k + 2] * w;
            u3 += phaseTapLanes[4 * k + 3] * w;
        }
        u0 *= 4.0f;
        u1 *= 4.0f;
        u2 *= 4.0f;
        u3 *= 4.0f;

        const auto at = (size_t) (16 + i);
        if constexpr (t == slewType)
        {
            // The limiter follows the oversampled signal in time order.
            alignas (16) float u[4][4];
            store (u[0], u0);
            store (u[1], u1);
            store (u[2], u2);
            store (u[3], u3);
            auto state = slewState;
            for (int j = 0; j < 4 && i + j < m; ++j)
            {
                const auto d = c.gliding ? c.drives[(size_t) (i + j)] : c.drive;
                if (d != slewDrive)
                {
                    slewDrive = d;
                    slewLaw = Slew::atDrive (d, sampleRate);
                }
                const auto k = slewLaw.k, kOverMaxStep = slewLaw.kOverMaxStep;
                for (size_t p = 0; p < 4; ++p)
                {
                    const auto e = u[p][j] - state;
                    state += e * k / (std::abs (e) * kOverMaxStep + 1.0f);
                    c.phases[p][at + (size_t) j] = state;
                }
            }
            slewState = state;
        }
        else
        {
            const auto gain = gainsAt (c.gains, c.gain, i);
            store (c.phases[0].data() + at, curves::shape<t> (u0, gain));
            store (c.phases[1].data() + at, curves::shape<t> (u1, gain));
            store (c.phases[2].data() + at, curves::shape<t> (u2, gain));
            store (c.phases[3].data() + at, curves::shape<t> (u3, gain));
        }
    }

    // Decimation, four outputs at a time: each output's four partial sums
    // (one per phase) run over the window in order and are added as
    // (0 + 2) + (1 + 3), as in the sample path.
    for (int i = 0; i < m; i += 4)
    {
        Float4 a0 {}, a1 {}, a2 {}, a3 {};
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
        for (size_t a = 0; a < 16; ++a)
        {
            const auto from = (size_t) i + 1 + a;
            a0 += decimationTapLanes[4 * a] * simd::load (c.phases[0].data() + from);
            a1 += decimationTapLanes[4 * a + 1] * simd::load (c.phases[1].data() + from);
            a2 += decimationTapLanes[4 * a + 2] * simd::load (c.phases[2].data() + from);
            a3 += decimationTapLanes[4 * a + 3] * simd::load (c.phases[3].data() + from);
        }
        store (c.shaped.data() + i, (a0 + a2) + (a1 + a3));
    }

    // The histories as the sample-by-sample path would have left them.
    for (size_t k = 0; k < 16; ++k)
        history[k] = history[k + 16] = c.hist[(size_t) m + k];
    historyIndex = 0;
    for (size_t j = 0; j < 16; ++j)
        for (size_t p = 0; p < 4; ++p)
            ring[4 * j + p] = ring[4 * j + p + numTaps] = c.phases[p][(size_t) m + j];
    ringIndex = 0;
}

template <bool gliding>
void Effects::chunkBack (const Chunk& c, float* x, int m, float g) noexcept
{
    auto deemphasisState = deemphasis, postState = post, toneState = tone;
    auto dcInState = dcIn, dcOutState = dcOut;
    auto inP = inPower, outP = outPower, gainState = levelGain;
    const auto emphasisK = emphasisCoef, postK = postCoef, toneK = toneCoef, levelK = levelCoef;
    const auto filtered = postK < 1.0f;
    const auto follows = ! model303;

    for (int i = 0; i < m; ++i)
    {
        const auto k = (size_t) i;
        auto yHigh = c.shaped[k] * (gliding ? c.levels[k] : c.level);

        const auto e = gliding ? c.emphases[k] : c.emphasis;
        deemphasisState += (yHigh - deemphasisState) * emphasisK;
        if (e > 0.0f)
            yHigh = (yHigh - deemphasisState) / (e + 1.0f) + deemphasisState;

        auto y = c.yLows[k] + yHigh;
        if (filtered)
        {
            postState += (y - postState) * postK;
            y = postState;
        }

        // The tail: tone, DC blocker and the level that follows the input.
        toneState += (y - toneState) * toneK;
        auto out = 0.9995f * dcOutState + (toneState - dcInState);
        dcInState = toneState;
        dcOutState = out;
        if (follows)
        {
            const auto gx = g * x[i];
            inP += (gx * gx - inP) * levelK;
            outP += (out * out - outP) * levelK;
            if (inP > 1.0e-8f && outP > 1.0e-8f)
            {
                const auto wanted = std::clamp (std::sqrt (inP / outP), 0.25f, 4.0f);
                gainState += (wanted - gainState) * levelK;
            }
            out *= gainState;
        }

        const auto d = c.dry[k];
        const auto onNow = gliding ? c.ons[k] : c.on;
        const auto mixNow = gliding ? c.mixes[k] : c.mix;
        x[i] = x[i] + onNow * ((d + mixNow * (out / g - d)) - x[i]);
    }

    deemphasis = deemphasisState;
    post = postState;
    tone = toneState;
    dcIn = dcInState;
    dcOut = dcOutState;
    inPower = inP;
    outPower = outP;
    levelGain = gainState;
}
} // namespace zarn::audio
