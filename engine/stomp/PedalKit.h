#pragma once

// The building blocks every pedal is made of: the dB law, the two smoothers,
// the trapezoidal one-pole and the cookbook biquad. Plain values, no heap, no
// locks: safe on the audio thread. Coefficient makers call transcendental
// functions; pedals call them once per block, or when a knob has moved.

#include "engine/Float4.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace stomp::dsp
{
inline constexpr double pi = 3.14159265358979323846;

/** A level in dB as a gain; -96 dB and below are silence. */
[[nodiscard]] inline float dbToGain (double db) noexcept
{
    return db <= -96.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
}

/** dbToGain for a level that seldom moves: the law runs again only when
    the level differs from the last one asked for. */
class GainOfDb
{
public:
    float operator() (float db) noexcept
    {
        if (! (db == lastDb))
        {
            lastDb = db;
            gain = dbToGain (db);
        }
        return gain;
    }

private:
    float lastDb = std::numeric_limits<float>::quiet_NaN();
    float gain = 1.0f;
};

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
        {
            // Blocks keep their length and rate: the step is made once.
            if (numSamples != stepSamples || sampleRate != stepRate)
            {
                stepSamples = numSamples;
                stepRate = sampleRate;
                step = (float) (1.0 - std::exp (-numSamples / ((double) 0.005f * sampleRate)));
            }
            value += step * (target - value);
        }
        else
        {
            value = target;
        }
        primed = true;
        return value;
    }

    void reset() noexcept { primed = false; }

private:
    float value = 0.0f;
    bool primed = false;
    int stepSamples = -1;
    double stepRate = 0.0;
    float step = 0.0f;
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

/** The state of a trapezoidal one-pole filter: one channel (float), or both
    channels side by side (Frame). */
template <typename Sample>
struct OnePoleOf
{
    Sample s {};

    /** v = (x - s) G, low = s + v, s = low + v; written so that the state's
        own recursion is one multiply and one add (s (1 - 2G) + 2G x). */
    Sample lowPass (Sample x, float coefficient) noexcept
    {
        const Sample low = s + (x - s) * coefficient;
        s = s * (1.0f - 2.0f * coefficient) + x * (2.0f * coefficient);
        return low;
    }

    Sample highPass (Sample x, float coefficient) noexcept { return x - lowPass (x, coefficient); }

    void clear() noexcept { s = Sample {}; }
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

/** The state of a biquad in transposed direct form II: one channel (float),
    or both channels side by side (Frame). */
template <typename Sample>
struct BiquadStateOf
{
    Sample z1 {}, z2 {};

    Sample process (Sample x, const Biquad& c) noexcept
    {
        const Sample y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = Sample {}; }
};

/** One sample of both channels, left then right, as one small vector: a
    filter runs both channels in the same instructions. */
using Frame = float __attribute__ ((vector_size (8)));

using OnePole = OnePoleOf<float>;
using BiquadState = BiquadStateOf<float>;

namespace detail
{
using zarn::audio::simd::Float4;

// max (low, x) and min (high, x) that keep a NaN x: plain selects, which
// vectorise, and the SSE instructions of exactly that meaning for four
// values.
inline float atLeast (float x, float low) noexcept { return x < low ? low : x; }
inline float atMost (float x, float high) noexcept { return x > high ? high : x; }

inline Float4 atLeast (Float4 x, float low) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_max_ps (_mm_set1_ps (low), (__m128) x);
#else
    return x < low ? zarn::audio::simd::splat (low) : x;
#endif
}

inline Float4 atMost (Float4 x, float high) noexcept
{
#if defined(__SSE__)
    return (Float4) _mm_min_ps (_mm_set1_ps (high), (__m128) x);
#else
    return x > high ? zarn::audio::simd::splat (high) : x;
#endif
}

template <typename Value>
Value saturate (Value x) noexcept
{
    constexpr auto limit = zarn::audio::simd::tanhRationalLimit;
    return zarn::audio::simd::tanhRationalHeld (atMost (atLeast (x, -limit), limit));
}
} // namespace detail

/** tanh for the pedals' saturators: a rational approximation (odd degree-13
    numerator over even degree-6 denominator) on the input held to +-7.9,
    where float tanh is 1 to the last bit. Within a few float steps of
    std::tanh everywhere, exact at 0 and odd; branch-free, so loops over it
    vectorise. */
[[nodiscard]] inline float saturate (float x) noexcept { return detail::saturate (x); }

/** saturate on four values at once, each exactly as saturate (float). */
[[nodiscard]] inline zarn::audio::simd::Float4 saturate (zarn::audio::simd::Float4 x) noexcept { return detail::saturate (x); }
} // namespace stomp::dsp
