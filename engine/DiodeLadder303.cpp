#include "engine/DiodeLadder303.h"

#include <algorithm>
#include <iterator>
#include <cmath>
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

    // Solves the 5 x 5 system held in the augmented matrix m (5 x 6) in
    // place: Gaussian elimination choosing as pivot the largest magnitude in
    // each column, then back substitution.
    void solve (double (&m)[5][6], double (&x)[5]) noexcept
    {
        for (int col = 0; col < 5; ++col)
        {
            auto pivot = col;
            for (int r = col + 1; r < 5; ++r)
                if (std::abs (m[r][col]) > std::abs (m[pivot][col]))
                    pivot = r;
            if (pivot != col)
                for (int c = col; c < 6; ++c)
                    std::swap (m[col][c], m[pivot][c]);

            for (int r = col + 1; r < 5; ++r)
            {
                const auto f = m[r][col] / m[col][col];
                if (f == 0.0)
                    continue;
                for (int c = col; c < 6; ++c)
                    m[r][c] -= f * m[col][c];
            }
        }

        for (int r = 4; r >= 0; --r)
        {
            auto sum = m[r][5];
            for (int c = r + 1; c < 5; ++c)
                sum -= m[r][c] * x[c];
            x[r] = sum / m[r][r];
        }
    }
} // namespace

void DiodeLadder303::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputCoef = onePole (44.5, sampleRate);
    dcCoef = onePole (24.2, sampleRate);
    clear();
}

void DiodeLadder303::setVersion (bool use303) noexcept
{
    blend = use303;
    feedbackGainScale = use303 ? 1.03 : 1.0;
    compensationExponent = use303 ? 0.343 : 0.4;
    stage3Share = use303 ? 0.33 : 0.0;
    stage2Share = use303 ? 0.053 : 0.0;
    feedbackHighPassHz = use303 ? 44.3 : 150.0;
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
    return std::all_of (std::begin (y), std::end (y), [] (double v) { return v == 0.0; })
           && previousInput == 0.0 && previousArgument == 0.0 && inputState == 0.0 && dcState == 0.0 && blendState == 0.0;
}

double DiodeLadder303::feedbackGain (float j) const noexcept
{
    const auto shaped = std::clamp ((double) j, 0.0, 1.0);
    return 16.32 * (1.0 - std::exp (-3.0 * shaped)) / (1.0 - std::exp (-3.0)) * feedbackGainScale;
}

float DiodeLadder303::process (float x, float fc, float j) noexcept
{
    const auto k = feedbackGain (j);

    inputState += ((double) x - inputState) * inputCoef;
    const auto u = (double) x - inputState;

    const auto corner = std::clamp ((double) fc / std::numbers::sqrt2, 5.0, 0.3 * sampleRate);
    const auto a = std::tan (pi * corner / sampleRate);
    const auto highPass = std::clamp (feedbackHighPassHz, 1.0, 0.3 * sampleRate);
    const auto b = std::tan (pi * highPass / sampleRate);

    const auto v = previousArgument;
    const auto t = std::abs (v) <= 1.0e-6 ? 1.0 : std::tanh (v) / v;

    // The trapezoidal step of the ladder with the nonlinearity held at t.
    const auto& s = y;
    const auto atk = 2.0 * a * t * k;
    double m[5][6] = {
        { 1.0 + 2.0 * a, -2.0 * a, 0.0, atk, -atk, (1.0 - 2.0 * a) * s[0] + 2.0 * a * s[1] - atk * (s[3] - s[4]) + a * t * (previousInput + u) },
        { -a, 1.0 + 2.0 * a, -a, 0.0, 0.0, (1.0 - 2.0 * a) * s[1] + a * (s[0] + s[2]) },
        { 0.0, -a, 1.0 + 2.0 * a, -a, 0.0, (1.0 - 2.0 * a) * s[2] + a * (s[1] + s[3]) },
        { 0.0, 0.0, -a, 1.0 + 2.0 * a, 0.0, (1.0 - 2.0 * a) * s[3] + a * s[2] },
        { 0.0, 0.0, 0.0, -b, 1.0 + b, (1.0 - b) * s[4] + b * s[3] },
    };
    double next[5];
    solve (m, next);

    if (! std::all_of (std::begin (next), std::end (next), [] (double value) { return std::isfinite (value); }))
    {
        clear();
        return 0.0f;
    }

    std::copy (std::begin (next), std::end (next), std::begin (y));
    previousInput = u;
    previousArgument = u / 2.0 - k * (y[3] - y[4]);

    auto out = 3.0 * ((1.0 - stage3Share - stage2Share) * y[3] + stage3Share * y[2] + stage2Share * y[1])
               * std::pow (1.0 + k, compensationExponent);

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
