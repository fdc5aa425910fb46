#include "engine/DiodeLadder303.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

namespace zarn::audio
{
namespace
{
constexpr double pi = std::numbers::pi;

double onePole (double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-2.0 * pi * std::min (0.45 * sampleRate, hz) / sampleRate);
}
} // namespace

// The trapezoidal step's five equations, in the only nonzero places of
// their augmented matrix:
//   row 0: d   -2a   0    p    -p  | r0     (d = 1 + 2a, p = 2aTk)
//   row 1: -a   d   -a    0     0  | r1
//   row 2: 0   -a    d   -a     0  | r2
//   row 3: 0    0   -a    d     0  | r3
//   row 4: 0    0    0   -b   1+b  | r4
// Gaussian elimination with partial pivoting, run down the band: with
// a > 0 and p >= 0 the pivots of columns 0-2 are each at least 1 + a while
// the entry below is a, so those rows never swap; in column 3 row 4 takes
// over only when b exceeds the pivot, which needs a feedback high-pass
// corner near a third of the sample rate (a rate below about 1 kHz).
void DiodeLadder303::solveStep (double a, double b, double p, const double (&r)[5], double (&y)[5]) noexcept
{
    // The pivots of columns 0-3 depend on a and p alone: d0 = d, d1 = n1 / d,
    // d2 = d m2 / n1, d3 = n3 / (d m2), with n1, m2 and n3 the products
    // below. Their reciprocals all come from one division, instead of a chain
    // of four where each waits for the one before.
    const auto d = 1.0 + 2.0 * a;
    const auto a2 = a * a;
    const auto dd = d * d;
    const auto n1 = dd - 2.0 * a2;
    const auto m2 = n1 - a2;
    const auto n3 = dd * m2 - a2 * n1 + a2 * a * p;
    const auto m2n3 = m2 * n3;
    const auto all = 1.0 / ((d * n1) * m2n3);
    const auto i0 = n1 * m2n3 * all;
    const auto i1 = dd * m2n3 * all;
    const auto i2 = n1 * n1 * n3 * all;
    const auto i3 = dd * n1 * m2 * m2 * all;
    const auto d3 = n3 * n3 * n1 * all;

    auto l = -a * i0;
    const auto e1 = -l * p;
    const auto g1 = -l * -p;
    const auto r1 = r[1] - l * r[0];
    l = -a * i1;
    const auto e2 = -a - l * e1;
    const auto g2 = -l * g1;
    const auto r2 = r[2] - l * r1;
    l = -a * i2;
    const auto g3 = -l * g2;
    const auto r3 = r[3] - l * r2;
    if (b <= std::abs (d3))
    {
        l = -b * i3;
        const auto d4 = (1.0 + b) - l * g3;
        const auto r4 = r[4] - l * r3;
        y[4] = r4 / d4;
        y[3] = (r3 - g3 * y[4]) * i3;
    }
    else
    {
        // Row 4 is the pivot of column 3.
        l = d3 / -b;
        const auto d4 = g3 - l * (1.0 + b);
        const auto r4 = r3 - l * r[4];
        y[4] = r4 / d4;
        y[3] = (r[4] - (1.0 + b) * y[4]) / -b;
    }
    y[2] = (r2 - e2 * y[3] - g2 * y[4]) * i2;
    y[1] = (r1 - -a * y[2] - e1 * y[3] - g1 * y[4]) * i1;
    y[0] = (r[0] - -2.0 * a * y[1] - p * y[3] - -p * y[4]) * i0;
}
void DiodeLadder303::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputCoef = onePole (44.5, sampleRate);
    dcCoef = onePole (24.2, sampleRate);
    updateConstants();
    clear();
}

void DiodeLadder303::setVersion (bool use303) noexcept
{
    if (versionSet && use303 == blend)
        return;
    versionSet = true;

    blend = use303;
    feedbackGainScale = use303 ? 1.03 : 1.0;
    compensationExponent = use303 ? 0.343 : 0.4;
    stage3Share = use303 ? 0.33 : 0.0;
    stage2Share = use303 ? 0.053 : 0.0;
    feedbackHighPassHz = use303 ? 44.3 : 150.0;
    updateConstants();
}

void DiodeLadder303::updateConstants() noexcept
{
    highPassG = std::tan (pi * std::clamp (feedbackHighPassHz, 1.0, 0.3 * sampleRate) / sampleRate);
    gainFor = std::numeric_limits<float>::quiet_NaN();
}

void DiodeLadder303::clearLadder() noexcept
{
    std::fill (std::begin (y), std::end (y), 0.0);
    previousInput = 0.0;
    previousArgument = 0.0;
}

void DiodeLadder303::clear() noexcept
{
    clearLadder();
    inputState = dcState = blendState = 0.0;
}

bool DiodeLadder303::isAtRest() const noexcept
{
    return std::all_of (std::begin (y), std::end (y), [] (double v)
                        { return v == 0.0; })
           && previousInput == 0.0 && previousArgument == 0.0 && inputState == 0.0 && dcState == 0.0 && blendState == 0.0;
}

double DiodeLadder303::feedbackGain (float j) const noexcept
{
    const auto shaped = std::clamp ((double) j, 0.0, 1.0);
    return 16.32 * (1.0 - std::exp (-3.0 * shaped)) / (1.0 - std::exp (-3.0)) * feedbackGainScale;
}

float DiodeLadder303::process (float x, float fc, float j) noexcept
{
    if (j != gainFor)
    {
        gainFor = j;
        k = feedbackGain (j);
        outputGain = std::pow (1.0 + k, compensationExponent);
    }

    inputState += ((double) x - inputState) * inputCoef;
    const auto u = (double) x - inputState;

    const auto corner = std::clamp ((double) fc / std::numbers::sqrt2, 5.0, 0.3 * sampleRate);
    const auto a = std::tan (pi * corner / sampleRate);
    const auto b = highPassG;

    const auto v = previousArgument;
    const auto t = std::abs (v) <= 1.0e-6 ? 1.0 : std::tanh (v) / v;

    const auto& s = y;
    const auto p = 2.0 * a * t * k;
    const double r[5] = {
        (1.0 - 2.0 * a) * s[0] + 2.0 * a * s[1] - p * (s[3] - s[4]) + a * t * (previousInput + u),
        (1.0 - 2.0 * a) * s[1] + a * (s[0] + s[2]),
        (1.0 - 2.0 * a) * s[2] + a * (s[1] + s[3]),
        (1.0 - 2.0 * a) * s[3] + a * s[2],
        (1.0 - b) * s[4] + b * s[3],
    };
    double next[5];
    solveStep (a, b, p, r, next);

    if (! std::all_of (std::begin (next), std::end (next), [] (double value)
                       { return std::isfinite (value); }))
    {
        clear();
        return 0.0f;
    }

    std::copy (std::begin (next), std::end (next), std::begin (y));
    previousInput = u;
    previousArgument = u / 2.0 - k * (y[3] - y[4]);

    auto out = 3.0 * ((1.0 - stage3Share - stage2Share) * y[3] + stage3Share * y[2] + stage2Share * y[1]) * outputGain;

    if (blend)
    {
        const auto fl = std::min (4.191 * (double) fc, 0.45 * sampleRate);
        blendState += (out - blendState) * (1.0 - std::exp (-2.0 * pi * fl / sampleRate));
        out += (blendState - out) * 0.698 * (double) j;
    }

    dcState += (out - dcState) * dcCoef;
    out -= dcState;
    return (float) out;
}
} // namespace zarn::audio
