#include "engine/KickDrum.h"

#include "engine/Float4.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
struct Style
{
    double drive, sweepSeconds, click, lowHz, highHz;
};

constexpr Style style808 { 1.0, 0.035, 0.0, 48.0, 160.0 };
constexpr Style style909 { 1.8, 0.02, 0.35, 56.0, 240.0 };
constexpr double style808Sweep = style808.sweepSeconds;
constexpr double style909Sweep = style909.sweepSeconds;

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double clickSeconds = 0.006;
} // namespace

void KickDrum::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    active = false;
}

void KickDrum::strike (bool style909, float decayMs) noexcept
{
    is909 = style909;
    decay = std::max (0.05, std::min (2.5, (double) decayMs / 1000.0)) / std::log (1000.0);
    active = true;
    time = 0.0;
    phase = 0.0;
    noise = 0x12345678u;

    // exp (-t / decay) and exp (-t / sweep time) from one sample to the next.
    const auto sweepSeconds = is909 ? style909Sweep : style808Sweep;
    envelope = sweep = 1.0;
    envelopeStep = std::exp (-1.0 / (decay * sampleRate));
    sweepStep = std::exp (-1.0 / (sweepSeconds * sampleRate));
}

void KickDrum::render (float* out, int n, float gain) noexcept
{
    if (! active)
        return;

    const auto& s = is909 ? style909 : style808;
    const auto shaped = s.drive != 1.0;
    const auto driveNorm = std::tanh (s.drive);
    const auto dt = 1.0 / sampleRate;

    // The decay and the pitch sweep fall by a constant factor per sample; the
    // sine is taken in float, four samples at once. A shorter stretch fills
    // the lanes it has, so that a sample comes out the same however the
    // blocks fall.
    const auto turn = twoPi / sampleRate;
    const auto level = 0.9 * (double) gain;
    for (int start = 0; start < n; start += 4)
    {
        const auto count = std::min (4, n - start);
        alignas (16) float phases[4] {};
        for (int j = 0; j < count; ++j)
        {
            phase += (s.lowHz + (s.highHz - s.lowHz) * sweep) * turn;
            if (phase > twoPi)
                phase -= twoPi;
            phases[j] = (float) phase;
            sweep *= sweepStep;
        }
        const auto sines = simd::sinReduced (simd::load (phases));

        for (int j = 0; j < count; ++j)
        {
            const auto t = time;
            auto v = envelope * std::min (t * 1000.0, 1.0) * (double) sines[j];

            if (s.click > 0.0 && t < clickSeconds)
            {
                noise = noise * 1664525u + 1013904223u;
                v += std::exp (-t / 0.0015) * ((double) (noise >> 8) * 0x1.0p-23 - 1.0) * s.click;
            }

            if (shaped)
                v = std::tanh (v * s.drive) / driveNorm;

            out[start + j] += (float) (v * level);
            envelope *= envelopeStep;
            time += dt;
        }
    }

    if (time > 12.0 * decay)
        active = false;
}
} // namespace zarn::audio
