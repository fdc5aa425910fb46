/*
 * Runs a buffer in place through five biquads in series (low cut, low shelf, mid peak, high shelf,
 * high cut) and crossfades the result with the dry input. For each block the parameters become
 * clamped targets; every 32 samples the smoothed values move towards them, and the coefficients
 * are recomputed if those values changed. Coefficients and filter memories share one struct per
 * band, so a redesign has to carry the memories over. prepare must run before process, because the
 * glide and the corner frequencies depend on the sample rate.
 */
#include "engine/Equaliser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
// Coefficients stay constant for this many samples, about 0.67 ms at 48 kHz. The glide coefficient
// in process is derived from it, so changing it keeps the glide time.
constexpr int chunkLength = 32;

// The cookbook's angular frequency, with the corner held below 0.45 of
// the sample rate.
double omega (double hz, double sampleRate) noexcept
{
    // At 44.1 kHz a corner of 22000 Hz is held at 19845 Hz, which keeps w below pi, where sin w
    // would reach zero.
    return 2.0 * std::numbers::pi * std::min (0.45 * sampleRate, hz) / sampleRate;
}

// Starts from a copy of the band's current biquad so that z1 and z2 survive and the filter runs on
// without a break. Dividing by a0 spares the sample loop that factor.
Equaliser::Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2, const Equaliser::Biquad& states) noexcept
{
    auto q = states;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

Equaliser::Biquad highPass (double w, const Equaliser::Biquad& states) noexcept
{
    const auto cw = std::cos (w);
    const auto alpha = std::sin (w) / std::numbers::sqrt2; // sin w / 2Q with Q = 1 / sqrt 2
    return normalised ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha, states);
}

Equaliser::Biquad lowPass (double w, const Equaliser::Biquad& states) noexcept
{
    const auto cw = std::cos (w);
    const auto alpha = std::sin (w) / std::numbers::sqrt2; // sin w / 2Q with Q = 1 / sqrt 2
    return normalised ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha, states);
}

// Shelves with slope 1: alpha = sin w / 2 x sqrt 2.
Equaliser::Biquad lowShelf (double w, double db, const Equaliser::Biquad& states) noexcept
{
    // The square root of the shelf's linear gain, since numerator and denominator each contribute
    // one factor: 12 dB gives a = 1.995 and a gain of a x a = 3.98 at DC. At 0 dB a is 1, both
    // polynomials coincide and the band passes its input unchanged.
    const auto a = std::pow (10.0, db / 40.0);
    const auto cw = std::cos (w);
    const auto k = 2.0 * std::sqrt (a) * std::sin (w) / 2.0 * std::numbers::sqrt2;
    return normalised (a * ((a + 1.0) - (a - 1.0) * cw + k),
                       2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                       a * ((a + 1.0) - (a - 1.0) * cw - k),
                       (a + 1.0) + (a - 1.0) * cw + k,
                       -2.0 * ((a - 1.0) + (a + 1.0) * cw),
                       (a + 1.0) + (a - 1.0) * cw - k,
                       states);
}

// The low shelf mirrored in frequency: the signs of the cosine terms flip, so the gain of a x a is
// reached at half the sample rate and DC stays at 1.
Equaliser::Biquad highShelf (double w, double db, const Equaliser::Biquad& states) noexcept
{
    const auto a = std::pow (10.0, db / 40.0);
    const auto cw = std::cos (w);
    const auto k = 2.0 * std::sqrt (a) * std::sin (w) / 2.0 * std::numbers::sqrt2;
    return normalised (a * ((a + 1.0) + (a - 1.0) * cw + k),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                       a * ((a + 1.0) + (a - 1.0) * cw - k),
                       (a + 1.0) - (a - 1.0) * cw + k,
                       2.0 * ((a - 1.0) - (a + 1.0) * cw),
                       (a + 1.0) - (a - 1.0) * cw - k,
                       states);
}

Equaliser::Biquad peak (double w, double db, double q, const Equaliser::Biquad& states) noexcept
{
    const auto a = std::pow (10.0, db / 40.0);
    const auto cw = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    // The gain at the centre is (1 + alpha a) / (1 + alpha / a) scaled by alpha terms alone, which
    // comes to a x a.
    return normalised (1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a, states);
}

// Clamping comes before the logarithm, so with the positive lower bounds used here zero or
// negative settings never reach it.
float lnHeld (float hz, float low, float high) noexcept { return std::log (std::clamp (hz, low, high)); }
} // namespace

void Equaliser::prepare (double rate) noexcept
{
    sampleRate = rate;
    for (auto& b : bands)
        b.z1 = b.z2 = 0.0;
    wet = 0.0f;
    firstBlock = true;
}

// Frequencies and Q are kept as logarithms so that they glide by equal ratios, an octave taking
// the same course at 100 Hz as at 5 kHz. Decibels are logarithmic already and glide as they are.
Equaliser::Design Equaliser::targetsFor (const EffectParams& fx) noexcept
{
    Design d;
    d.lnLowCut = lnHeld (fx.eqLowCutHz, 10.0f, 2000.0f);
    d.lnHighCut = lnHeld (fx.eqHighCutHz, 500.0f, 22000.0f);
    d.lnLowShelf = lnHeld (fx.eqLowShelfHz, 20.0f, 1000.0f);
    d.lnMid = lnHeld (fx.eqMidHz, 40.0f, 16000.0f);
    d.lnHighShelf = lnHeld (fx.eqHighShelfHz, 500.0f, 16000.0f);
    d.lnMidQ = lnHeld (fx.eqMidQ, 0.1f, 16.0f);
    d.lowShelfDb = std::clamp (fx.eqLowShelfDb, -24.0f, 24.0f);
    d.midDb = std::clamp (fx.eqMidDb, -24.0f, 24.0f);
    d.highShelfDb = std::clamp (fx.eqHighShelfDb, -24.0f, 24.0f);
    return d;
}

void Equaliser::design() noexcept
{
    const auto& s = smoothed;
    // Remembers which values the coefficients were made from; process compares against it to skip
    // needless redesigns.
    designed = smoothed;
    const auto w = [this] (float lnHz)
    { return omega (std::exp ((double) lnHz), sampleRate); };
    bands[lowCut] = highPass (w (s.lnLowCut), bands[lowCut]);
    bands[highCut] = lowPass (w (s.lnHighCut), bands[highCut]);
    // Inside the class the plain name lowShelf is the band's index, so the function of that name
    // needs its namespace spelled out.
    bands[lowShelf] = zarn::audio::lowShelf (w (s.lnLowShelf), s.lowShelfDb, bands[lowShelf]);
    bands[highShelf] = zarn::audio::highShelf (w (s.lnHighShelf), s.highShelfDb, bands[highShelf]);
    bands[mid] = peak (w (s.lnMid), s.midDb, std::exp ((double) s.lnMidQ), bands[mid]);
}

bool Equaliser::stateIsFinite() const noexcept
{
    // One sum: a NaN or an infinity anywhere makes it not finite.
    auto sum = (double) wet + smoothed.lnLowCut + smoothed.lnHighCut + smoothed.lnLowShelf + smoothed.lowShelfDb + smoothed.lnMid
               + smoothed.midDb + smoothed.lnMidQ + smoothed.lnHighShelf + smoothed.highShelfDb;
    for (const auto& b : bands)
        sum += b.z1 + b.z2 + b.b0 + b.b1 + b.b2 + b.a1 + b.a2;
    // Infinities of opposite sign add up to a NaN, which is rejected here as well.
    return std::isfinite (sum);
}

void Equaliser::process (float* samples, int n, const EffectParams& fx) noexcept
{
    // A sample that was not finite would stay in the biquads (and a design
    // value in the glides) for good: the block after it starts from rest, at
    // its targets.
    if (! stateIsFinite())
    {
        for (auto& b : bands)
            b.z1 = b.z2 = 0.0;
        // Makes the code below overwrite the smoothed values, wet and all coefficients, so nothing
        // that was not finite is carried on from them.
        firstBlock = true;
    }

    target = targetsFor (fx);
    const auto wetTarget = fx.eqOn ? 1.0f : 0.0f;

    if (firstBlock)
    {
        smoothed = target;
        wet = wetTarget;
        design();
        firstBlock = false;
    }

    // Once off and faded out, samples pass untouched while the filter memories and smoothed values
    // stand still. Switching on resumes from them, with wet rising from near zero.
    if (wet < 1.0e-5f && ! fx.eqOn)
        return;

    // One step per chunk with a time constant of 30 ms, about 0.022 at 48 kHz; the wet coefficient
    // below steps per sample with 20 ms.
    const auto designCoef = (float) (1.0 - std::exp (-chunkLength / (0.03 * sampleRate)));
    const auto wetCoef = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));

    for (int start = 0; start < n; start += chunkLength)
    {
        const auto glide = [designCoef] (float& value, float goal)
        { value += (goal - value) * designCoef; };
        glide (smoothed.lnLowCut, target.lnLowCut);
        glide (smoothed.lnHighCut, target.lnHighCut);
        glide (smoothed.lnLowShelf, target.lnLowShelf);
        glide (smoothed.lowShelfDb, target.lowShelfDb);
        glide (smoothed.lnMid, target.lnMid);
        glide (smoothed.midDb, target.midDb);
        glide (smoothed.lnMidQ, target.lnMidQ);
        glide (smoothed.lnHighShelf, target.lnHighShelf);
        glide (smoothed.highShelfDb, target.highShelfDb);
        // A settled glide stops changing in float precision, and from then on the trigonometry is
        // skipped.
        if (smoothed != designed)
            design();

        // The cascade's states in locals, so that they stay in registers.
        const auto& b0 = bands[lowCut];
        const auto& b1 = bands[lowShelf];
        const auto& b2 = bands[mid];
        const auto& b3 = bands[highShelf];
        const auto& b4 = bands[highCut];
        auto z01 = b0.z1, z02 = b0.z2, z11 = b1.z1, z12 = b1.z2, z21 = b2.z1, z22 = b2.z2;
        auto z31 = b3.z1, z32 = b3.z2, z41 = b4.z1, z42 = b4.z2;
        const auto step = [] (const Biquad& q, double& z1, double& z2, double x) noexcept
        {
            const auto y = q.b0 * x + z1;
            // z1 takes the old z2, so it must be updated before z2 is overwritten.
            z1 = q.b1 * x - q.a1 * y + z2;
            z2 = q.b2 * x - q.a2 * y;
            return y;
        };
        auto w = wet;
        const auto end = std::min (n, start + chunkLength);
        for (int i = start; i < end; ++i)
        {
            w += (wetTarget - w) * wetCoef;
            const auto x = (double) samples[i];
            auto y = step (b0, z01, z02, x);
            y = step (b1, z11, z12, y);
            y = step (b2, z21, z22, y);
            y = step (b3, z31, z32, y);
            y = step (b4, z41, z42, y);
            samples[i] = (float) (x + (y - x) * w);
        }
        wet = w;
        // The memories must be back in the bands before the next chunk, whose redesign copies them
        // from there.
        bands[lowCut].z1 = z01;
        bands[lowCut].z2 = z02;
        bands[lowShelf].z1 = z11;
        bands[lowShelf].z2 = z12;
        bands[mid].z1 = z21;
        bands[mid].z2 = z22;
        bands[highShelf].z1 = z31;
        bands[highShelf].z2 = z32;
        bands[highCut].z1 = z41;
        bands[highCut].z2 = z42;
    }
}
} // namespace zarn::audio
