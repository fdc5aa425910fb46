/*
 * Readies the distortion at three paces. Once per sample rate it builds the filter taps, the fixed
 * coefficients and a loudness table measured by running a test ramp through every type. Once per
 * block it turns the settings into targets and filter corners, which the per-sample code glides
 * toward. The transfer curves hold no state and serve the table as well, so it measures the same
 * shaping the signal gets. The rate has to be stored first, because the coefficients, the slew law
 * and the table all derive from it.
 */
#include "engine/Effects.h"

#include "engine/EffectCurves.h"
#include "engine/EffectTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
constexpr auto pi = std::numbers::pi;

// The share of the remaining distance covered per sample, so that about 63% is done after
// `seconds`: 0.02 s at 44100 Hz gives about 1/882.
float timeCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

float gainForDb (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

// The corner is held to 0.45 of the rate, which keeps the coefficient at or below about 0.94 even
// when a 20 kHz corner meets a low rate.
float Effects::onePole (double hz) const noexcept
{
    return (float) (1.0 - std::exp (-2.0 * pi * std::min (0.45 * sampleRate, hz) / sampleRate));
}

// The step limit is divided by four times the rate because the limiter steps once per oversampled
// value. At 44100 Hz it falls from about 0.214 at drive 0 to 0.0065 at drive 1, while k falls from
// 1 to 0.079. Storing k / maxStep spares each step a division.
Effects::Slew Effects::Slew::atDrive (float drive, double sampleRate) noexcept
{
    const auto dr = std::clamp (drive, 0.0f, 1.0f);
    const auto maxStep = (float) (std::pow (10.0, -1.52 * dr) * 20000.0 * 2.0 * pi * 0.3 / (4.0 * sampleRate));
    Slew law;
    law.k = std::pow (10.0f, -1.1f * dr);
    law.kOverMaxStep = law.k / maxStep;
    return law;
}

void Effects::prepare (double rate) noexcept
{
    sampleRate = rate;

    double sum = 0.0;
    std::array<double, numTaps> h {};
    for (int i = 0; i < numTaps; ++i)
    {
        // The centre lies between two taps, so t is never 0 and the sinc needs no special case.
        // Its cutoff is a tenth of the oversampled rate, 17640 Hz at a rate of 44100.
        const auto t = i - 31.5;
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 63.0) + 0.08 * std::cos (4.0 * pi * i / 63.0);
        h[(size_t) i] = std::sin (0.2 * pi * t) / (pi * t) * window;
        sum += h[(size_t) i];
    }
    // Dividing by the sum gives the taps unity gain at DC, whatever the window took away.
    for (int i = 0; i < numTaps; ++i)
        taps[(size_t) i] = (float) (h[(size_t) i] / sum);
    // The windows hold their oldest sample first, so the taps are laid out backwards: m = 0 gets
    // taps 60-63 and m = 15, the newest input, taps 0-3.
    for (size_t m = 0; m < 16; ++m)
        for (size_t p = 0; p < 4; ++p)
            phaseTaps[m][p] = taps[4 * (15 - m) + p];
    for (size_t m = 0; m < numTaps; ++m)
        decimationTaps[m] = taps[numTaps - 1 - m];
    for (size_t m = 0; m < numTaps; ++m)
    {
        phaseTapLanes[m] = simd::splat (phaseTaps[m / 4][m % 4]);
        decimationTapLanes[m] = simd::splat (decimationTaps[m]);
    }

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
    // No type is -1 and no clamped drive is below 0, so this and slewDrive make the cached gains
    // and slew law count as stale.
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

// Infinities of opposite sign add up to a NaN, so they cannot cancel out unnoticed.
bool Effects::stateIsFinite() const noexcept
{
    // One sum: a NaN or an infinity anywhere makes it not finite. The FIR
    // histories need no look: what they hold passes through these within a
    // block.
    return std::isfinite (split1 + split2 + pre + emphasis + deemphasis + post + slewState + tone + dcIn + dcOut
                          + inPower + outPower + levelGain + allPassIn + allPassOut + crushHeld
                          + on + drive + mix + voicing);
}

// The finite check comes first because clearState() sets firstBlock again, which the end of this
// method relies on to jump to the new targets. In other blocks only targets and coefficients
// change here, so switching off merely sets onTarget to 0 and leaves the fade to the glide.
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

    // The tone runs from 800 to 16000 Hz, with 3578 Hz at the middle.
    toneCoef = onePole (800.0 * std::pow (20.0, (double) std::clamp (fx.distTone, 0.0f, 1.0f)));

    // The pedal types shape a signal whose lows are cut first.
    hasPreFilter = type == 10 || type == 11;
    preCoef = type == 10 ? pedalOdCoef : pedalDistCoef;

    // The muffler's corner falls with drive, from 7000 Hz to about 1758 Hz. It follows
    // driveTarget, not the gliding drive, so it changes once per block.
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

// Holding i to 31 keeps the entry above it inside the 33-entry row: drive 1 gives position 32, i =
// 31 and frac = 1, which is exactly the last entry. Drive 0.3 gives position 9.6, six tenths of
// the way from entry 9 to 10.
float Effects::compensation (int t, float d) const noexcept
{
    const auto& row = compensationTable[(size_t) std::clamp (t, 0, numTypes - 1)];
    const auto position = d * (float) compensationSteps;
    const auto i = std::clamp ((int) std::floor (position), 0, compensationSteps - 1);
    const auto frac = position - (float) i;
    return row[(size_t) i] + (row[(size_t) i + 1] - row[(size_t) i]) * frac;
}

float Effects::curve (int t, float x, float gain) noexcept
{
    return curves::shapeOf (t, simd::splat (x), simd::splat (gain))[0];
}

// Turns the run-time type into a template argument, so that the choice is made once per call and
// not inside the curve.
simd::Float4 curves::shapeOf (int t, simd::Float4 x, simd::Float4 gain) noexcept
{
    switch (std::clamp (t, 0, Effects::numTypes - 1))
    {
        case 0:
            return shape<0> (x, gain);
        case 1:
            return shape<1> (x, gain);
        case 2:
            return shape<2> (x, gain);
        case 3:
            return shape<3> (x, gain);
        case 4:
            return shape<4> (x, gain);
        case 5:
            return shape<5> (x, gain);
        case 6:
            return shape<6> (x, gain);
        case 8:
            return shape<8> (x, gain);
        case 9:
            return shape<9> (x, gain);
        case 10:
            return shape<10> (x, gain);
        case 11:
            return shape<11> (x, gain);
        case 12:
            return shape<12> (x, gain);
        case 13:
            return shape<13> (x, gain);
        case 14:
            return shape<14> (x, gain);
        case 16:
            return shape<16> (x, gain);
        case 17:
            return shape<17> (x, gain);
        default:
            return shape<7> (x, gain); // 7 crush and 15 slew shape elsewhere
    }
}

void Effects::buildCompensation() noexcept
{
    // The ramp runs from -0.3 up to just below 0.3. Both power sums cover the same 512 points, so
    // their ratio needs no division by the count.
    constexpr int rampLength = 512;
    const auto ramp = [] (int k, int n)
    { return (2.0f * (float) k / (float) n - 1.0f) * 0.3f; };

    double power = 0.0;
    for (int k = 0; k < rampLength; ++k)
        power += (double) ramp (k, rampLength) * ramp (k, rampLength);

    // The slew's output depends on time, so its ramp needs a length: one 110 Hz period at the
    // oversampled rate, 1603 steps at 44100 Hz.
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
                // Rounds to steps of 1 / levels, from 32768 levels per unit at drive 0 down to 4
                // at drive 1, where 0.3 becomes 0.25. The hold plays no part in the table.
                const auto levels = std::exp2 (15.0f - 13.0f * d);
                for (int k = 0; k < rampLength; ++k)
                    y[(size_t) k] = std::round (ramp (k, rampLength) * levels) / levels;
            }
            else if (i == slewType)
            {
                const auto law = Slew::atDrive (d, sampleRate);
                float state = 0.0f;
                // A first pass from rest, not recorded, lets the state settle into the repeating
                // ramp before it is measured.
                for (int m = 0; m < slewPoints; ++m)
                    law.step (state, ramp (m, slewPoints));
                for (int k = 0; k < rampLength; ++k)
                {
                    // Spreads the steps over the 512 points, about three to each at 44100 Hz. With
                    // fewer steps than points some ranges are empty and the state simply repeats.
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

            // The mean is taken out so that the offset of an asymmetric curve does not count as
            // loudness.
            double mean = 0.0;
            for (auto v : y)
                mean += v;
            mean /= rampLength;
            double spread = 0.0;
            for (auto v : y)
                spread += (v - mean) * (v - mean);

            // The floor on spread avoids a division by zero for a flat output, such as a crush
            // that rounds everything to 0, and the clamp then holds the gain to 4. Hard clip at
            // full drive turns the ramp's RMS of 0.173 into about 0.96, so its entry is about
            // 0.18.
            compensationTable[(size_t) i][(size_t) j] = (float) std::clamp (std::sqrt (power / std::max (spread, 1.0e-12)), 0.05, 4.0);
        }
    }
}
} // namespace zarn::audio
