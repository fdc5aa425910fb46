#include "engine/KickDrum.h"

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
}

void KickDrum::render (float* out, int n, float gain) noexcept
{
    if (! active)
        return;

    const auto& s = is909 ? style909 : style808;
    const auto shaped = s.drive != 1.0;
    const auto driveNorm = std::tanh (s.drive);
    const auto dt = 1.0 / sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const auto t = time;
        // Time and phase accumulate in double; the exponentials and the sine
        // of a value that ends as a float sample are taken in float.
        const auto frequency = s.lowHz + (s.highHz - s.lowHz) * (double) std::exp ((float) (-t / s.sweepSeconds));
        phase += twoPi * frequency / sampleRate;
        if (phase > twoPi)
            phase -= twoPi;

        auto v = (double) std::exp ((float) (-t / decay)) * std::min (t / 0.001, 1.0) * (double) std::sin ((float) phase);

        if (s.click > 0.0 && t < clickSeconds)
        {
            noise = noise * 1664525u + 1013904223u;
            v += std::exp (-t / 0.0015) * ((double) (noise >> 8) * 0x1.0p-23 - 1.0) * s.click;
        }

        if (shaped)
            v = std::tanh (v * s.drive) / driveNorm;

        out[i] += (float) (v * 0.9 * gain);
        time += dt;
    }

    if (time > 12.0 * decay)
        active = false;
}
} // namespace zarn::audio
