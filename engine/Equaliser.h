#pragma once

// The preview synthesizer's five-band EQ: a 12 dB/octave low cut, a low
// shelf, a mid peak, a high shelf and a 12 dB/octave high cut, each a
// standard audio-EQ-cookbook biquad run in transposed direct form II in
// double precision. Design values glide (in the log domain for frequencies
// and Q) over 30 ms and are redesigned every 32 samples; switching the EQ on
// or off crossfades over 20 ms, after which a switched-off EQ is skipped.
//
// Real-time contract: prepare() clears the state (call it off the audio
// thread, or on it: it allocates nothing either); a state that is no longer
// finite (a NaN or an infinity came in) is cleared at the next block. process() and design() run
// on the audio thread; nothing allocates, locks or throws. The object owns
// nothing on the heap.

#include "engine/ParamRecords.h"

#include <array>

namespace zarn::audio
{
class Equaliser final
{
public:
    /** One biquad, normalised by a0, with its two states. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    enum Band
    {
        lowCut,
        lowShelf,
        mid,
        highShelf,
        highCut,
        numBands
    };

    /** Takes the sample rate (Hz, above 0), clears every state, sets the wet
        amount to 0 and makes the next block start at its targets. */
    void prepare (double sampleRate) noexcept;

    /** The EQ pass over one block of mono samples, in place, with the block's
        settings. */
    void process (float* samples, int n, const EffectParams& fx) noexcept;

    /** Recomputes the five biquads from the smoothed design values; the
        states are kept. */
    void design() noexcept;

    [[nodiscard]] const Biquad& band (Band b) const noexcept { return bands[(size_t) b]; }

private:
    struct Design
    {
        float lnLowCut = 0.0f, lnHighCut = 0.0f;
        float lnLowShelf = 0.0f, lowShelfDb = 0.0f;
        float lnMid = 0.0f, midDb = 0.0f, lnMidQ = 0.0f;
        float lnHighShelf = 0.0f, highShelfDb = 0.0f;

        bool operator== (const Design&) const = default;
    };

    [[nodiscard]] static Design targetsFor (const EffectParams& fx) noexcept;
    [[nodiscard]] bool stateIsFinite() const noexcept;

    double sampleRate = 44100.0;
    std::array<Biquad, numBands> bands {};
    Design smoothed, target;
    Design designed; // what the biquads were last made from
    float wet = 0.0f;
    bool firstBlock = true;
};
} // namespace zarn::audio
