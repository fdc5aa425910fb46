#include "engine/Effects.h"

#include "engine/EffectTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
constexpr auto pi = std::numbers::pi;

// 10^(12/20) and that minus 1: the gain range the crossover and harmonic
// curves are normalised to.
constexpr float gain12dB = 3.981072f;
constexpr float gain12dBMinusOne = 2.981072f;

// The dry path's all-pass: (c + z^-1) / (1 + c z^-1) delays low
// frequencies by (1 - c) / (1 + c) = 0.1 samples.
constexpr float dryAllPass = 0.81818175f;

float timeCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

float gainForDb (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

float Effects::onePole (double hz) const noexcept
{
    return (float) (1.0 - std::exp (-2.0 * pi * std::min (0.45 * sampleRate, hz) / sampleRate));
}

Effects::Slew Effects::Slew::atDrive (float drive, double sampleRate) noexcept
{
    const auto dr = std::clamp (drive, 0.0f, 1.0f);
    const auto maxStep = (float) (std::pow (10.0, -1.52 * dr) * 20000.0 * 2.0 * pi * 0.3 / (4.0 * sampleRate));
    Slew law;
    law.k = std::pow (10.0f, -1.1f * dr);
    law.kOverMaxStep = law.k / maxStep;
    return law;
}

float Effects::Slew::step (float& state, float u) const noexcept
{
    const auto e = u - state;
    state += e * k / (std::abs (e) * kOverMaxStep + 1.0f);
    return state;
}

void Effects::prepare (double rate) noexcept
{
    sampleRate = rate;

    double sum = 0.0;
    std::array<double, numTaps> h {};
    for (int i = 0; i < numTaps; ++i)
    {
        const auto t = i - 31.5;
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 63.0) + 0.08 * std::cos (4.0 * pi * i / 63.0);
        h[(size_t) i] = std::sin (0.2 * pi * t) / (pi * t) * window;
        sum += h[(size_t) i];
    }
    for (int i = 0; i < numTaps; ++i)
        taps[(size_t) i] = (float) (h[(size_t) i] / sum);
    for (size_t m = 0; m < 16; ++m)
        for (size_t p = 0; p < 4; ++p)
            phaseTaps[m][p] = taps[4 * (15 - m) + p];
    for (size_t m = 0; m < numTaps; ++m)
        decimationTaps[m] = taps[numTaps - 1 - m];

    buildCompensation();

    onCoef = timeCoefficient (0.02, sampleRate);
    glideCoef = timeCoefficient (0.03, sampleRate);
    splitCoef = onePole (120.0);
    emphasisCoef = onePole (1500.0);
    pedalOdCoef = onePole (720.0);
    pedalDistCoef = onePole (1200.0);
    toneCoef = onePole (800.0 * std::pow (20.0, 0.6));
    preCoef = 0.0f;
    hasPreFilter = false;
    postCoef = 1.0f;
    levelCoef = timeCoefficient (0.2, sampleRate);

    clearState();
}

void Effects::clearState() noexcept
{
    history.fill (0.0f);
    historyIndex = 0;
    ring.fill (0.0f);
    ringIndex = 0;
    gainType = -1;
    split1 = split2 = pre = emphasis = deemphasis = post = tone = dcIn = dcOut = 0.0f;
    slewState = 0.0f;
    slewDrive = -1.0f;
    crushHeld = 0.0f;
    crushCounter = 0.0;
    inPower = outPower = 0.0f;
    levelGain = 1.0f;
    dryRing.fill (0.0f);
    dryIndex = 0;
    allPassIn = allPassOut = 0.0f;
    on = drive = mix = voicing = 0.0f;
    firstBlock = true;
}

bool Effects::stateIsFinite() const noexcept
{
    // One sum: a NaN or an infinity anywhere makes it not finite. The FIR
    // histories need no look: what they hold passes through these within a
    // block.
    return std::isfinite (split1 + split2 + pre + emphasis + deemphasis + post + slewState + tone + dcIn + dcOut
                          + inPower + outPower + levelGain + allPassIn + allPassOut + crushHeld
                          + on + drive + mix + voicing);
}

void Effects::beginDistortion (const EffectParams& fx, bool enable) noexcept
{
    // A sample that was not finite would stay in the filters and glides for
    // good: the block after it starts from rest, at its targets.
    if (! stateIsFinite())
        clearState();

    onCoef = timeCoefficient (0.02, sampleRate);
    glideCoef = timeCoefficient (0.03, sampleRate);

    onTarget = enable && fx.distOn ? 1.0f : 0.0f;
    driveTarget = std::clamp (fx.distDrive, 0.0f, 1.0f);
    type = std::clamp (fx.distType, 0, numTypes - 1);
    model303 = fx.distortion303;
    mixTarget = std::clamp (fx.distMix, 0.0f, 1.0f);
    voicingTarget = fx.distortionVoicing >= 2 ? 7.0f : 0.0f;

    toneCoef = onePole (800.0 * std::pow (20.0, (double) std::clamp (fx.distTone, 0.0f, 1.0f)));

    // The pedal types shape a signal whose lows are cut first.
    hasPreFilter = type == 10 || type == 11;
    preCoef = type == 10 ? pedalOdCoef : pedalDistCoef;

    if (type == 10)
        postCoef = onePole (6000.0);
    else if (type == 13)
        postCoef = onePole (12000.0);
    else if (type == 12)
        postCoef = onePole (7000.0 * std::pow (10.0, -0.6 * driveTarget));
    else
        postCoef = 1.0f;

    if (firstBlock)
    {
        on = onTarget;
        drive = driveTarget;
        mix = mixTarget;
        voicing = voicingTarget;
        firstBlock = false;
    }
}

float Effects::dryStep (float x) noexcept
{
    on += (onTarget - on) * onCoef;
    drive += (driveTarget - drive) * glideCoef;
    mix += (mixTarget - mix) * glideCoef;
    voicing += (voicingTarget - voicing) * glideCoef;
    if (voicingTarget == 0.0f && voicing < 1.0e-4f)
        voicing = 0.0f;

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

void Effects::distortBlock (float* samples, int n, float inputGain) noexcept
{
    // The shaper runs over the block only while the distortion is on for
    // every sample of it; crush and slew keep the sample-by-sample path.
    if (onTarget <= 0.0f || type == crushType || type == slewType)
    {
        for (int i = 0; i < n; ++i)
            samples[i] = distortSample (samples[i], inputGain);
        return;
    }

    const auto g = inputGain;
    for (int start = 0; start < n; start += blockChunk)
    {
        const auto m = std::min (blockChunk, n - start);
        auto* x = samples + start;

        std::array<float, 16 + blockChunk> hist;
        std::array<float, numTaps + 4 * blockChunk> over;
        std::array<Front, blockChunk> fronts;
        std::array<float, blockChunk> dry, ons, mixes, shaped;

        std::copy_n (history.data() + historyIndex, 16, hist.data());
        for (int i = 0; i < m; ++i)
        {
            dry[(size_t) i] = dryStep (x[i]);
            ons[(size_t) i] = on;
            mixes[(size_t) i] = mix;
            fronts[(size_t) i] = front (g * x[i], type);
            hist[(size_t) (16 + i)] = fronts[(size_t) i].in;
        }

        std::copy_n (ring.data() + ringIndex, numTaps, over.data());
        switch (type)
        {
            case 0:
                shapeChunk<0> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 1:
                shapeChunk<1> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 2:
                shapeChunk<2> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 3:
                shapeChunk<3> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 4:
                shapeChunk<4> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 5:
                shapeChunk<5> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 6:
                shapeChunk<6> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 8:
                shapeChunk<8> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 9:
                shapeChunk<9> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 10:
                shapeChunk<10> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 11:
                shapeChunk<11> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 12:
                shapeChunk<12> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 13:
                shapeChunk<13> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 14:
                shapeChunk<14> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            case 16:
                shapeChunk<16> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
            default:
                shapeChunk<17> (hist.data(), over.data(), fronts.data(), shaped.data(), m);
                break;
        }

        // The histories as the sample-by-sample path would have left them.
        for (size_t k = 0; k < 16; ++k)
            history[k] = history[k + 16] = hist[(size_t) m + k];
        historyIndex = 0;
        for (size_t k = 0; k < (size_t) numTaps; ++k)
            ring[k] = ring[k + numTaps] = over[4 * (size_t) m + k];
        ringIndex = 0;

        for (int i = 0; i < m; ++i)
        {
            const auto y = back (g * x[i], shaped[(size_t) i], fronts[(size_t) i]);
            const auto d = dry[(size_t) i];
            x[i] = x[i] + ons[(size_t) i] * ((d + mixes[(size_t) i] * (y / g - d)) - x[i]);
        }
    }
}

void Effects::pushHistory (float x) noexcept
{
    history[(size_t) historyIndex] = history[(size_t) historyIndex + 16] = x;
    historyIndex = (historyIndex + 1) & 15;
}

float Effects::compensation (int t, float d) const noexcept
{
    const auto& row = compensationTable[(size_t) std::clamp (t, 0, numTypes - 1)];
    const auto position = d * (float) compensationSteps;
    const auto i = std::clamp ((int) std::floor (position), 0, compensationSteps - 1);
    const auto frac = position - (float) i;
    return row[(size_t) i] + (row[(size_t) i + 1] - row[(size_t) i]) * frac;
}

namespace
{
// A dot product of n floats (a multiple of 4) in four interleaved
// partial sums.
template <size_t n>
float dot (const float* a, const float* b) noexcept
{
    static_assert (n % 4 == 0);
    simd::Float4 acc {};
    for (size_t i = 0; i < n; i += 4)
        acc += simd::load (a + i) * simd::load (b + i);
    return simd::sum (acc);
}
} // namespace

namespace
{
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
        u4 = curve4 (t, u4, gain);

    for (int p = 0; p < 4; ++p)
    {
        ring[(size_t) ringIndex] = ring[(size_t) ringIndex + numTaps] = u4[p];
        ringIndex = (ringIndex + 1) & (numTaps - 1);
    }

    return dot<numTaps> (decimationTaps.data(), ring.data() + ringIndex);
}

template <int t>
void Effects::shapeChunk (const float* hist, float* over, const Front* fronts, float* out, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto u4 = curveOf<t> (interpolate (phaseTaps, hist + i + 1), fronts[i].gain);
        std::memcpy (over + numTaps + 4 * i, &u4, sizeof (u4));
        out[i] = dot<numTaps> (decimationTaps.data(), over + 4 * i + 4);
    }
}

Effects::Front Effects::front (float x, int t) noexcept
{
    const auto& row = distortionTypes[(size_t) t];
    split1 += (x - split1) * splitCoef;
    split2 += (split1 - split2) * splitCoef;

    if (t != gainType || drive != gainDrive)
    {
        gainType = t;
        gainDrive = drive;
        highGain = gainForDb (row.driveRangeDb * drive);
        lowGain = gainForDb (row.driveRangeDb * row.lowBandShare * drive);
        level = compensation (t, drive);
    }

    Front f;
    f.level = level;
    float high = x;
    if (! model303)
    {
        const auto low = split2;
        high = x - split2;
        f.yLow = curve (t, low, lowGain) * level;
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

float Effects::back (float x, float shaped, const Front& f) noexcept
{
    auto yHigh = shaped * f.level;

    const auto e = f.emphasis;
    deemphasis += (yHigh - deemphasis) * emphasisCoef;
    if (e > 0.0f)
        yHigh = (yHigh - deemphasis) / (e + 1.0f) + deemphasis;

    auto y = f.yLow + yHigh;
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
    return back (x, shapeOversampled (f.in, t, f.gain), f);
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

float Effects::curve (int t, float x, float gain) noexcept
{
    return curve4 (t, simd::splat (x), gain)[0];
}

template <int t>
simd::Float4 Effects::curveOf (simd::Float4 x, float gain) noexcept
{
    using simd::Float4;
    const Float4 u = x * gain;
    if constexpr (t == 0)
    {
        return simd::tanhRational (u + 0.1f) - 0.099667996f;
    }
    else if constexpr (t == 1)
    {
        const auto negative = u < 0.0f;
        return simd::select (negative, simd::splat (0.75f), simd::splat (1.0f))
               * simd::tanhRational (simd::select (negative, u / 0.75f, u));
    }
    else if constexpr (t == 2)
    {
        return simd::tanhRational (u + 0.35f) - 0.33637553f + 0.15f * u / (simd::abs (u) + 1.0f);
    }
    else if constexpr (t == 3)
    {
        return simd::clamp (u, -1.0f, 1.0f);
    }
    else if constexpr (t == 4)
    {
        const auto negative = u < 0.0f;
        auto y = simd::select (negative, simd::splat (0.8f), simd::splat (1.0f))
                 * simd::tanhRational (simd::select (negative, 1.25f * u, u));
        const auto ax = simd::abs (x);
        return simd::select (ax < 0.002f, ax * y / 0.002f, y);
    }
    else if constexpr (t == 5)
    {
        return simd::sin (u);
    }
    else if constexpr (t == 6)
    {
        const auto th = simd::tanhRational (u);
        return 0.5f * th + 0.5f * (simd::abs (th) - 0.5f);
    }
    else if constexpr (t == 8)
    {
        return u / (simd::abs (u) + 1.0f);
    }
    else if constexpr (t == 9)
    {
        return simd::sin ((float) pi * simd::tanhRational (0.5f * u));
    }
    else if constexpr (t == 10)
    {
        return simd::tanhRational (u);
    }
    else if constexpr (t == 11)
    {
        const auto u2 = u * u;
        const auto u4 = u2 * u2;
        // (u^8 + 1)^(1/8) as three square roots.
        return u / simd::sqrt (simd::sqrt (simd::sqrt (u4 * u4 + 1.0f)));
    }
    else if constexpr (t == 12)
    {
        return u / simd::sqrt (u * u + 1.0f);
    }
    else if constexpr (t == 13)
    {
        return simd::tanhRational (u + 0.05f) - 0.049958374f + 0.05f * u;
    }
    else if constexpr (t == 14)
    {
        const auto w = (1.0f - 1.0f / gain) * 0.5f * gain12dB / gain12dBMinusOne * 0.75f;
        if (w < 1.0e-4f)
            return simd::tanhRational (u);
        return simd::tanhRational (u - w * simd::tanhRational (u / w));
    }
    else if constexpr (t == 16)
    {
        const auto th = simd::tanhRational (u);
        return 0.3f * th + 0.5f * (th + simd::sqrt (th * th + 1.0e-4f));
    }
    else if constexpr (t == 17)
    {
        const auto c = simd::clamp (x / 0.35f, -1.0f, 1.0f);
        const auto m = (gain - 1.0f) / gain12dBMinusOne;
        return 0.35f * (c + m * (0.6f * (4.0f * c * c * c - 3.0f * c) + 0.8f * (2.0f * c * c - 1.0f)));
    }
    else // 7 crush and 15 slew shape elsewhere; their curve is the identity
    {
        (void) gain;
        return u;
    }
}

simd::Float4 Effects::curve4 (int t, simd::Float4 x, float gain) noexcept
{
    switch (std::clamp (t, 0, numTypes - 1))
    {
        case 0:
            return curveOf<0> (x, gain);
        case 1:
            return curveOf<1> (x, gain);
        case 2:
            return curveOf<2> (x, gain);
        case 3:
            return curveOf<3> (x, gain);
        case 4:
            return curveOf<4> (x, gain);
        case 5:
            return curveOf<5> (x, gain);
        case 6:
            return curveOf<6> (x, gain);
        case 8:
            return curveOf<8> (x, gain);
        case 9:
            return curveOf<9> (x, gain);
        case 10:
            return curveOf<10> (x, gain);
        case 11:
            return curveOf<11> (x, gain);
        case 12:
            return curveOf<12> (x, gain);
        case 13:
            return curveOf<13> (x, gain);
        case 14:
            return curveOf<14> (x, gain);
        case 16:
            return curveOf<16> (x, gain);
        case 17:
            return curveOf<17> (x, gain);
        default:
            return curveOf<7> (x, gain); // 7 crush and 15 slew shape elsewhere
    }
}

void Effects::buildCompensation() noexcept
{
    constexpr int rampLength = 512;
    const auto ramp = [] (int k, int n)
    { return (2.0f * (float) k / (float) n - 1.0f) * 0.3f; };

    double power = 0.0;
    for (int k = 0; k < rampLength; ++k)
        power += (double) ramp (k, rampLength) * ramp (k, rampLength);

    const auto slewPoints = std::max (8, (int) (4.0 * sampleRate / 110.0));

    std::array<float, rampLength> y {};
    for (int i = 0; i < numTypes; ++i)
    {
        const auto range = distortionTypes[(size_t) i].driveRangeDb;
        for (int j = 0; j <= compensationSteps; ++j)
        {
            const auto d = (float) j / (float) compensationSteps;

            if (i == crushType)
            {
                const auto levels = std::exp2 (15.0f - 13.0f * d);
                for (int k = 0; k < rampLength; ++k)
                    y[(size_t) k] = std::round (ramp (k, rampLength) * levels) / levels;
            }
            else if (i == slewType)
            {
                const auto law = Slew::atDrive (d, sampleRate);
                float state = 0.0f;
                for (int m = 0; m < slewPoints; ++m)
                    law.step (state, ramp (m, slewPoints));
                for (int k = 0; k < rampLength; ++k)
                {
                    const auto from = slewPoints * k / rampLength;
                    const auto to = slewPoints * (k + 1) / rampLength;
                    for (int m = from; m < to; ++m)
                        law.step (state, ramp (m, slewPoints));
                    y[(size_t) k] = state;
                }
            }
            else
            {
                const auto g = gainForDb (range * d);
                for (int k = 0; k < rampLength; ++k)
                    y[(size_t) k] = curve (i, ramp (k, rampLength), g);
            }

            double mean = 0.0;
            for (auto v : y)
                mean += v;
            mean /= rampLength;
            double spread = 0.0;
            for (auto v : y)
                spread += (v - mean) * (v - mean);

            compensationTable[(size_t) i][(size_t) j] = (float) std::clamp (std::sqrt (power / std::max (spread, 1.0e-12)), 0.05, 4.0);
        }
    }
}
} // namespace zarn::audio
