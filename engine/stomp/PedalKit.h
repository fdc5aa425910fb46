#pragma once

// The building blocks every pedal is made of: the dB law, the two smoothers,
// the trapezoidal one-pole and the cookbook biquad. Plain values, no heap, no
// locks: safe on the audio thread. Coefficient makers call transcendental
// functions; pedals call them once per block, or when a knob has moved.

#include <algorithm>
#include <cmath>
#include <limits>

namespace stomp::dsp
{
inline constexpr double pi = 3.14159265358979323846;

/** A level in dB as a gain; -96 dB and below are silence. */
[[nodiscard]] inline float dbToGain (double db) noexcept
{
    return db <= -96.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
}

/** The per-sample smoothing coefficient: a 5 ms time constant at the rate. */
[[nodiscard]] inline float smoothingCoefficient (double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / ((double) 0.005f * sampleRate)));
}

/** A one-pole coefficient for a time constant in seconds. */
[[nodiscard]] inline float timeCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

/** Moves toward a target by a fixed coefficient each sample. Its first value
    after construction or reset() is the target itself. */
class SampleSmoother
{
public:
    float next (float target, float coefficient) noexcept
    {
        if (primed)
            value += coefficient * (target - value);
        else
            value = target;
        primed = true;
        return value;
    }

    void reset() noexcept { primed = false; }

private:
    float value = 0.0f;
    bool primed = false;
};

/** Moves toward a target once per block, by 5 ms worth of the block's
    length. Its first value after construction or reset() is the target. */
class BlockSmoother
{
public:
    float next (float target, int numSamples, double sampleRate) noexcept
    {
        if (primed)
            value += (float) (1.0 - std::exp (-numSamples / ((double) 0.005f * sampleRate))) * (target - value);
        else
            value = target;
        primed = true;
        return value;
    }

    void reset() noexcept { primed = false; }

private:
    float value = 0.0f;
    bool primed = false;
};

/** A value that glides linearly to each new target over a fixed number of
    steps (samples). Targets within float epsilon of the one in force (relative
    to the larger magnitude) are ignored. */
class LinearSmoother
{
public:
    /** Sets the ramp length; the value lands on its target at once. */
    void reset (int numSteps) noexcept
    {
        rampLength = std::max (0, numSteps);
        current = target;
        stepsLeft = 0;
    }

    void setCurrentAndTarget (float value) noexcept
    {
        current = target = value;
        stepsLeft = 0;
    }

    void setTarget (float newTarget) noexcept
    {
        const auto larger = std::max (std::abs (newTarget), std::abs (target));
        if (std::abs (newTarget - target) <= std::numeric_limits<float>::epsilon() * larger)
            return;
        target = newTarget;
        if (rampLength <= 0)
        {
            setCurrentAndTarget (newTarget);
            return;
        }
        stepsLeft = rampLength;
        step = (target - current) / (float) rampLength;
    }

    float next() noexcept
    {
        if (stepsLeft <= 0)
            return target;
        --stepsLeft;
        current = stepsLeft > 0 ? current + step : target;
        return current;
    }

    void skip (int numSteps) noexcept
    {
        if (numSteps >= stepsLeft)
        {
            current = target;
            stepsLeft = 0;
            return;
        }
        current += step * (float) numSteps;
        stepsLeft -= numSteps;
    }

    [[nodiscard]] float getTarget() const noexcept { return target; }
    [[nodiscard]] float getCurrent() const noexcept { return current; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int stepsLeft = 0, rampLength = 0;
};

/** The trapezoidal one-pole's coefficient G = g / (1 + g), g = tan(pi f / rate),
    the corner held to 1 Hz .. 0.49 of the rate. */
[[nodiscard]] inline float onePoleCoefficient (double hz, double sampleRate) noexcept
{
    const auto f = std::clamp (hz, 1.0, 0.49 * sampleRate);
    const auto g = std::tan (pi * f / sampleRate);
    return (float) (g / (1.0 + g));
}

/** One channel's state of a trapezoidal one-pole filter. */
struct OnePole
{
    float s = 0.0f;

    float lowPass (float x, float coefficient) noexcept
    {
        const auto v = (x - s) * coefficient;
        const auto low = s + v;
        s = low + v;
        return low;
    }

    float highPass (float x, float coefficient) noexcept { return x - lowPass (x, coefficient); }

    void clear() noexcept { s = 0.0f; }
};

/** Cookbook (RBJ) biquad coefficients, normalised by a0. Frequencies are held
    to 5 Hz .. 0.49 of the rate. A default-made set passes the signal. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    [[nodiscard]] static Biquad peak (double hz, double db, double q, double sampleRate) noexcept
    {
        const auto [w, cw, sw] = angle (hz, sampleRate);
        const auto a = std::pow (10.0, db / 40.0);
        const auto alpha = sw / (2.0 * q);
        return make (1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
    }

    /** A low shelf of slope 1. */
    [[nodiscard]] static Biquad lowShelf (double hz, double db, double sampleRate) noexcept
    {
        const auto [w, cw, sw] = angle (hz, sampleRate);
        const auto a = std::pow (10.0, db / 40.0);
        const auto k = 2.0 * std::sqrt (a) * sw / 1.4142;
        return make (a * ((a + 1.0) - (a - 1.0) * cw + k),
                     2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                     a * ((a + 1.0) - (a - 1.0) * cw - k),
                     (a + 1.0) + (a - 1.0) * cw + k,
                     -2.0 * ((a - 1.0) + (a + 1.0) * cw),
                     (a + 1.0) + (a - 1.0) * cw - k);
    }

    /** A high shelf of slope 1. */
    [[nodiscard]] static Biquad highShelf (double hz, double db, double sampleRate) noexcept
    {
        const auto [w, cw, sw] = angle (hz, sampleRate);
        const auto a = std::pow (10.0, db / 40.0);
        const auto k = 2.0 * std::sqrt (a) * sw / 1.4142;
        return make (a * ((a + 1.0) + (a - 1.0) * cw + k),
                     -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                     a * ((a + 1.0) + (a - 1.0) * cw - k),
                     (a + 1.0) - (a - 1.0) * cw + k,
                     2.0 * ((a - 1.0) - (a + 1.0) * cw),
                     (a + 1.0) - (a - 1.0) * cw - k);
    }

    [[nodiscard]] static Biquad lowPass (double hz, double q, double sampleRate) noexcept
    {
        const auto [w, cw, sw] = angle (hz, sampleRate);
        const auto alpha = sw / (2.0 * q);
        return make ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
    }

    [[nodiscard]] static Biquad highPass (double hz, double q, double sampleRate) noexcept
    {
        const auto [w, cw, sw] = angle (hz, sampleRate);
        const auto alpha = sw / (2.0 * q);
        return make ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
    }

private:
    struct Angle
    {
        double w, cosW, sinW;
    };

    static Angle angle (double hz, double sampleRate) noexcept
    {
        const auto f = std::clamp (hz, 5.0, 0.49 * sampleRate);
        const auto w = 2.0 * pi * f / sampleRate;
        return { w, std::cos (w), std::sin (w) };
    }

    static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        return { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0) };
    }
};

/** One channel's state of a biquad, transposed direct form II. */
struct BiquadState
{
    float z1 = 0.0f, z2 = 0.0f;

    float process (float x, const Biquad& c) noexcept
    {
        const auto y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0f; }
};

/** tanh for the pedals' saturators: the same curve as std::tanh (within
    about 1e-7 absolute), cheap enough for several stages at 8x. Odd, and
    exact at 0. */
[[nodiscard]] inline float saturate (float x) noexcept
{
    return std::tanh (x);
}
} // namespace stomp::dsp
