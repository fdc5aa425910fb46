#include "engine/Delay.h"

#include "engine/EffectTables.h"
#include "engine/Silence.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
float onePole (double hz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * std::numbers::pi * std::min (0.45 * sampleRate, hz) / sampleRate));
}

float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

void Delay::prepare (double rate)
{
    sampleRate = rate;
    const auto length = (size_t) (6.5 * rate) + 8;
    leftBuffer.assign (length, 0.0f);
    rightBuffer.assign (length, 0.0f);
    writeIndex = 0;
    time = -1.0;
    inputGain = dryGain = wetGain = 0.0f;
    highPassState = lowPassState = 0.0f;
    hasSound = false;
    firstBlock = true;
    quietWrites = (int) length;
    resting = false;
}

bool Delay::wroteInaudible (int from, int n) const noexcept
{
    // The written stretch: one run, or two when it wraps around the end.
    const auto first = std::min (n, bufferLength() - from);
    return isInaudible (leftBuffer.data() + from, first) && isInaudible (rightBuffer.data() + from, first)
           && isInaudible (leftBuffer.data(), n - first) && isInaudible (rightBuffer.data(), n - first);
}

void Delay::process (float* left, float* right, int n, const EffectParams& fx, double tempoBpm) noexcept
{
    const auto length = bufferLength();
    if (length == 0 || n <= 0)
        return;

    const auto fb = std::clamp (fx.delayFeedback, 0.0f, 0.9f);
    float inputTarget = 0.0f, dryTarget = 1.0f, wetTarget = 0.0f;
    if (fx.delayOn)
    {
        const auto m = std::clamp (fx.delayMix, 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
        inputTarget = 1.0f;
        dryTarget = std::cos (m);
        wetTarget = std::sqrt (1.0f - 0.8f * fb * fb) * std::sin (m);
    }
    if (firstBlock)
    {
        inputGain = inputTarget;
        dryGain = dryTarget;
        wetGain = wetTarget;
        firstBlock = false;
    }

    const auto target = std::clamp (fx.delayBeats * 60.0 / std::clamp (tempoBpm, 20.0, 400.0) * sampleRate, 1.0, (double) length - 4.0);
    if (time < 0.0)
        time = target;

    const auto aHP = onePole (delayHighPassHz (fx.delayHighPass), sampleRate);
    const auto aLP = onePole (delayLowPassHz (fx.delayLowPass), sampleRate);
    const auto pingPong = fx.delayPingPong;
    const auto scale = pingPong ? std::sqrt (1.0f + fb * fb) : 1.0f;
    const auto gainCoef = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    const auto timeCoef = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));

    // The states in locals, so that they stay in registers.
    auto* const bufferLeft = leftBuffer.data();
    auto* const bufferRight = rightBuffer.data();
    auto index = writeIndex;
    auto in = inputGain, dry = dryGain, wet = wetGain;
    auto delayTime = time;
    auto highPass = highPassState, lowPass = lowPassState;

    // Glides that have come to rest are left out: a step would change
    // nothing.
    const auto gliding = in + (inputTarget - in) * gainCoef != in || dry + (dryTarget - dry) * gainCoef != dry
                         || wet + (wetTarget - wet) * gainCoef != wet || delayTime + (target - delayTime) * timeCoef != delayTime;

    // Empty buffers and glides at rest: a silent block writes silence,
    // reads silence and changes nothing but the write position.
    const auto silentInput = isSilent (left, n);
    resting = silentInput && ! hasSound && ! gliding;
    glidesMoving = gliding;
    if (resting && restAllowed)
    {
        quietWrites = std::min (quietWrites + n, length);
        if (right != nullptr)
            std::fill (right, right + n, 0.0f);
        writeIndex = (writeIndex + n) % length;
        return;
    }

    // Heard input is written into the buffers: no need to look at them.
    const auto inaudibleInput = silentInput || isInaudible (left, n);
    const auto firstWrite = writeIndex;

    for (int i = 0; i < n; ++i)
    {
        const auto x = left[i];
        if (gliding)
        {
            in += (inputTarget - in) * gainCoef;
            dry += (dryTarget - dry) * gainCoef;
            wet += (wetTarget - wet) * gainCoef;
            delayTime += (target - delayTime) * timeCoef;
        }

        auto position = index - delayTime;
        while (position < 0.0)
            position += length;

        // Linear interpolation between the sample at the read position and
        // the next one (wrapping).
        auto at = (int) position;
        const auto frac = (float) (position - at);
        if (at >= length)
            at -= length;
        const auto next = at + 1 == length ? 0 : at + 1;
        const auto read = [at, next, frac] (const float* buffer)
        { return buffer[at] + (buffer[next] - buffer[at]) * frac; };

        const auto dl = read (bufferLeft);
        float dr, feedback, toRight;
        if (pingPong)
        {
            dr = read (bufferRight);
            feedback = fb * fb * dr;
            toRight = dl;
        }
        else
        {
            dr = dl;
            feedback = fb * dl;
            toRight = 0.0f;
        }

        const auto y = in * x + feedback;
        highPass += (y - highPass) * aHP;
        const auto h = y - highPass;
        lowPass += (h - lowPass) * aLP;
        if (! std::isfinite (lowPass))
        {
            // One non-finite input must not leave the repeats' filters stuck
            // on NaN (every later write would be 0): they restart from rest.
            highPass = lowPass = 0.0f;
        }
        bufferLeft[index] = lowPass;
        bufferRight[index] = finiteOrZero (toRight);

        const auto outLeft = dl * scale * wet + x * dry;
        const auto outRight = dr * scale * wet + x * dry;
        if (right != nullptr)
        {
            left[i] = outLeft;
            right[i] = outRight;
        }
        else
        {
            left[i] = 0.5f * (outLeft + outRight);
        }

        if (++index >= length)
            index = 0;
    }

    writeIndex = index;
    inputGain = in;
    dryGain = dry;
    wetGain = wet;
    time = delayTime;
    highPassState = highPass;
    lowPassState = lowPass;

    // Switched off and silent, or with nothing but inaudible repeats left in
    // the buffers for a whole buffer's length while the input is silent, the
    // buffers are cleared once: the next sound starts clean.
    quietWrites = inaudibleInput && wroteInaudible (firstWrite, n) ? std::min (quietWrites + n, length) : 0;
    const auto switchedOff = ! fx.delayOn && inputGain < 1.0e-4f && wetGain < 1.0e-4f;
    if (switchedOff || (silentInput && quietWrites >= length))
    {
        if (hasSound)
        {
            std::fill (leftBuffer.begin(), leftBuffer.end(), 0.0f);
            std::fill (rightBuffer.begin(), rightBuffer.end(), 0.0f);
            highPassState = lowPassState = 0.0f;
            hasSound = false;
            quietWrites = length;
        }
    }
    else
    {
        hasSound = true;
    }
}
} // namespace zarn::audio
