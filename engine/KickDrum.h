#pragma once

// The kick drum struck on every beat: a sine whose pitch falls exponentially
// from a high to a low frequency, with a 1 ms attack and an exponential decay
// that falls 60 dB over the decay time. The 808 style sweeps 160 Hz to 48 Hz
// with a 35 ms sweep; the 909 style sweeps 240 Hz to 56 Hz in 20 ms, adds a
// 6 ms noise click and drives the result through tanh.
//
// Real-time contract: every member runs on the audio thread (setSampleRate
// also from prepare) and allocates, locks and throws nothing. The callback
// owns the render buffer.

#include <cstdint>

namespace zarn::audio
{
class KickDrum final
{
public:
    /** Takes the sample rate (Hz, above 0) and silences the kick. */
    void setSampleRate (double sampleRate) noexcept;

    /** Starts the kick from time 0, cutting off a sounding one. `decayMs` is
        held to 50-2500 ms: the time over which it falls 60 dB. */
    void strike (bool style909, float decayMs) noexcept;

    /** Adds n samples of the kick, scaled by `gain`, to `out`; nothing while
        it is not active. The kick stops once its time passes 12 decay time
        constants, checked after each call. */
    void render (float* out, int n, float gain) noexcept;

    /** Whether the kick is still sounding. */
    [[nodiscard]] bool isActive() const noexcept { return active; }

    /** The decay time constant in seconds (decay / ln 1000). */
    [[nodiscard]] double decayTimeConstant() const noexcept { return decay; }

private:
    double sampleRate = 44100.0;
    bool is909 = false;
    bool active = false;
    double time = 0.0; // seconds since the strike
    double phase = 0.0; // radians
    double decay = 0.1; // seconds
    double envelope = 0.0, envelopeStep = 1.0; // exp (-time / decay) and its factor per sample
    double sweep = 0.0, sweepStep = 1.0; // exp (-time / sweep time) and its factor per sample
    std::uint32_t noise = 0;
};
} // namespace zarn::audio
