#pragma once

// Measurements on rendered audio for the sound-engine tests: the level and
// phase of a sine at a known frequency, and the frequency responses of the
// textbook filters the effects are built from.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace kelvane::test
{
using Complex = std::complex<double>;

constexpr double twoPi = 2.0 * std::numbers::pi;

struct ToneFit
{
    double amplitude = 0.0;
    double phase = 0.0; // radians: y[n] = amplitude x sin (w n + phase)
};

/** Least-squares fit of a sine of frequency f to y[from .. to). */
inline ToneFit fitTone (const std::vector<float>& y, int from, int to, double f, double sampleRate)
{
    const auto w = twoPi * f / sampleRate;
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (int n = from; n < to; ++n)
    {
        const auto s = std::sin (w * n), c = std::cos (w * n);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[(size_t) n] * s;
        yc += y[(size_t) n] * c;
    }
    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det;
    const auto b = (yc * ss - ys * sc) / det;
    return { std::hypot (a, b), std::atan2 (b, a) };
}

inline std::vector<float> sine (int n, double f, double sampleRate, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * f * i / sampleRate);
    return x;
}

inline double db (double gain) { return 20.0 * std::log10 (gain); }

/** The difference of two phases brought into -pi..pi. */
inline double phaseDifference (double a, double b)
{
    return std::remainder (a - b, twoPi);
}

/** z^-1 on the unit circle at angular frequency w (radians per sample). */
inline Complex zInverse (double w) { return std::polar (1.0, -w); }

/** A biquad's response b(z) / a(z), coefficients not yet normalised. */
inline Complex biquadResponse (double w, double b0, double b1, double b2, double a0, double a1, double a2)
{
    const auto z1 = zInverse (w), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

/** The one-pole low-pass s += (x - s) k. */
inline Complex onePoleLowPass (double w, double k)
{
    return k / (1.0 - (1.0 - k) * zInverse (w));
}

/** The one-pole coefficient of a corner frequency. */
inline double onePoleCoefficient (double hz, double sampleRate)
{
    return 1.0 - std::exp (-twoPi * std::min (0.45 * sampleRate, hz) / sampleRate);
}
} // namespace kelvane::test
