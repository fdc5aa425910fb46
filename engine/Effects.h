#pragma once

// The preview synthesizer's distortion: 18 wave-shaping types (the rows of
// distortionTypes), each with its own drive range, shaped four times
// oversampled through a 64-tap Blackman-windowed sinc; below a 120 Hz split
// the signal is shaped on its own with a gentler gain; then a tone low-pass, a
// DC blocker and a level that follows the input (an automatic gain and a
// per-type compensation table). The wet signal is mixed against a dry signal
// delayed to line up with it; switching on or off ramps over 20 ms, drive,
// mix and voicing glide over 30 ms.
//
// Real-time contract: prepare() runs off the audio thread (it builds the taps
// and the compensation table, about a third of a million curve evaluations)
// and clears every state. A state that is no longer finite (a NaN or an
// infinity came in) is cleared at the next block's beginDistortion().
// beginDistortion(), distortSample(), distortBlock() and distort() run on the
// audio thread: they allocate nothing, take no lock and never throw.
// All buffers are fixed arrays inside the object, so it owns nothing on the
// heap.

#include "engine/Float4.h"
#include "engine/ParamRecords.h"

#include <array>

namespace zarn::audio
{
class Effects final
{
public:
    static constexpr int numTypes = 18;
    static constexpr int numTaps = 64;
    static constexpr int compensationSteps = 32; // table rows hold drive 0, 1/32, ... 1

    static constexpr int crushType = 7;
    static constexpr int slewType = 15;

    /** Builds the taps, the coefficients and the compensation table for
        `sampleRate` (Hz, above 0) and clears every state; the first block
        afterwards starts at its targets. */
    void prepare (double sampleRate) noexcept;

    /** Once per block: takes the block's settings. The distortion works when
        `enable` and fx.distOn are both set, else it fades out. */
    void beginDistortion (const EffectParams& fx, bool enable) noexcept;

    /** One sample through the distortion, `inputGain` (above 0) applied to
        what the shaper sees and taken off again afterwards. Returns x itself
        while the distortion is fully off. */
    [[nodiscard]] float distortSample (float x, float inputGain) noexcept;

    /** distortSample on each of n samples in turn, bit for bit, with the
        oversampled shaper run over the block in one go where the type
        allows: for a whole block the audio callback has at hand. */
    void distortBlock (float* samples, int n, float inputGain) noexcept;

    /** What distortBlock does to the distortion's timing on a block of n
        zeros once everything else in it has died away: the crush's hold
        keeps counting, so that it holds where it would have. */
    void passSilence (int n) noexcept;

    /** Whether the distortion is fully off until the next beginDistortion:
        every distortSample then returns its input (and only keeps the dry
        path and the shaper's history current), so a caller may hand it
        the samples afterwards, as a block, in the same order. */
    [[nodiscard]] bool isOff() const noexcept { return onTarget <= 0.0f && on <= 1.0e-5f; }

    /** The wet path for one sample: shaper, tone, DC blocker, level. */
    [[nodiscard]] float distort (float x, int type) noexcept;

    /** The static transfer curve of a type for input x at `gain`. */
    [[nodiscard]] static float curve (int type, float x, float gain) noexcept;

    /** Fills the compensation table: per type and drive step, the gain that
        brings a -0.3..0.3 ramp back to its own RMS after the curve. */
    void buildCompensation() noexcept;

    /** The compensation at a drive (0-1), interpolated along the table. */
    [[nodiscard]] float compensation (int type, float drive) const noexcept;

    /** The samples by which the dry path is delayed to meet the wet one (the
        15-sample ring plus the all-pass's tenth of a sample at low
        frequencies). */
    static constexpr double dryDelaySamples = 15.1;

private:
    /** The slew limiter of type 15 at one drive: each step moves the state
        toward the input by e k / (|e| k / maxStep + 1). */
    struct Slew
    {
        float k = 1.0f;
        float kOverMaxStep = 0.0f;

        static Slew atDrive (float drive, double sampleRate) noexcept;
        float step (float& state, float u) const noexcept;
    };

    /** What the wet path of one sample (of a type other than crush) has made
        before the oversampled shaper, and what it needs after it. */
    struct Front
    {
        float in = 0.0f; // what the shaper takes
        float gain = 1.0f; // the shaper's gain
        float level = 1.0f; // the compensation
        float low = 0.0f; // the band below the split (0 with the 303 flag)
        float lowGain = 1.0f; // the gain the low band is shaped with
        float emphasis = 0.0f; // the voicing's emphasis
    };

    /** The glides of one sample: on, drive, mix and voicing. */
    void glideStep() noexcept;
    /** Whether a glide step would leave on, drive, mix and voicing as they
        are (so that it can be left out). */
    [[nodiscard]] bool glidesSettled() const noexcept;
    /** The dry path and the glides of one sample; returns the delayed dry
        signal. */
    [[nodiscard]] float dryStep (float x) noexcept;
    /** The band split, pre-filter and emphasis of one sample; the low band
        is left unshaped. */
    [[nodiscard]] Front front (float x, int type) noexcept;
    /** The shaped low band of a front. */
    [[nodiscard]] float lowBand (const Front& f, int type) const noexcept;
    [[nodiscard]] float back (float x, float shaped, float compensationLevel, float yLow, float emphasisAmount) noexcept;

    [[nodiscard]] float shapeOversampled (float in, int type, float gain) noexcept;
    [[nodiscard]] float tail (float x, float y) noexcept;
    void pushHistory (float x) noexcept;
    /** Every filter, history, glide and level state back to rest; the next
        block starts at its targets. */
    void clearState() noexcept;
    [[nodiscard]] bool stateIsFinite() const noexcept;
    [[nodiscard]] float onePole (double hz) const noexcept;

    // The block path (EffectsProcess.cpp).
    static constexpr int blockChunk = 256;

    /** The off path over a block: the dry path, the glides and the primed
        band split and history, sample by sample as distortSample keeps
        them; the samples pass unchanged. */
    void primeBlock (const float* samples, int n, float inputGain) noexcept;
    /** The wet path over at most blockChunk samples: the front (dry path,
        glides, band split, emphasis) sample by sample, the oversampled
        shaper four samples at a time, and the back (de-emphasis, tone, DC
        blocker, level, mix) sample by sample. The glides are left out
        where they stand still. */
    struct Chunk;
    template <bool gliding>
    void chunkFront (Chunk& chunk, const float* samples, int n, float inputGain) noexcept;
    template <int type>
    void chunkShape (Chunk& chunk, int n) noexcept;
    template <bool gliding>
    void chunkBack (const Chunk& chunk, float* samples, int n, float inputGain) noexcept;
    void wetChunk (float* samples, int n, float inputGain) noexcept;

    double sampleRate = 44100.0;

    // The taps h[0..63], and the same laid out for the windows below (oldest
    // sample first): phaseTaps[m][p] = h[4 (15 - m) + p] (the four phases of
    // one input side by side), decimationTaps[m] = h[63 - m]; and each of
    // those in all four lanes, for the block path, which puts four samples
    // side by side.
    std::array<float, numTaps> taps {};
    std::array<std::array<float, 4>, 16> phaseTaps {};
    std::array<float, numTaps> decimationTaps {};
    std::array<simd::Float4, numTaps> phaseTapLanes {}; // [4 m + p]
    std::array<simd::Float4, numTaps> decimationTapLanes {};

    // The last 16 inputs and the last 64 oversampled outputs. Each is kept
    // twice in a row, so that the window of the latest values always lies
    // contiguous at [index, index + length), oldest first.
    std::array<float, 32> history {};
    int historyIndex = 0;
    std::array<float, 2 * numTaps> ring {};
    int ringIndex = 0;

    // Gains of the current type and drive, kept while both stand still.
    int gainType = -1;
    float gainDrive = 0.0f;
    float highGain = 1.0f, lowGain = 1.0f, level = 1.0f; // level: compensation (gainType, gainDrive)
    /** Brings the three gains to type t at the current drive, when either moved. */
    void updateGains (int t) noexcept;

    float on = 0.0f, onTarget = 0.0f;
    float drive = 0.0f, driveTarget = 0.0f;
    float mix = 0.0f, mixTarget = 0.0f;
    float voicing = 0.0f, voicingTarget = 0.0f; // emphasis, 0 or 7
    int type = 0;
    bool model303 = false;
    bool firstBlock = true;

    float onCoef = 0.0f; // 20 ms
    float glideCoef = 0.0f; // 30 ms: drive, mix, voicing
    float splitCoef = 0.0f; // 120 Hz
    float emphasisCoef = 0.0f; // 1500 Hz
    float pedalOdCoef = 0.0f; // 720 Hz
    float pedalDistCoef = 0.0f; // 1200 Hz
    float toneCoef = 1.0f;
    float preCoef = 0.0f;
    bool hasPreFilter = false;
    float postCoef = 1.0f; // 1 = no post-filter
    float levelCoef = 0.0f; // 200 ms

    float split1 = 0.0f, split2 = 0.0f;
    float pre = 0.0f;
    float emphasis = 0.0f, deemphasis = 0.0f;
    float post = 0.0f;
    float slewState = 0.0f;
    float slewDrive = -1.0f; // the drive `slewLaw` was made for
    Slew slewLaw;
    float tone = 0.0f;
    float dcIn = 0.0f, dcOut = 0.0f;

    float crushHeld = 0.0f;
    double crushCounter = 0.0;

    float inPower = 0.0f, outPower = 0.0f, levelGain = 1.0f;

    std::array<float, 32> dryRing {};
    int dryIndex = 0;
    float allPassIn = 0.0f, allPassOut = 0.0f;

    std::array<std::array<float, compensationSteps + 1>, numTypes> compensationTable {};
};
} // namespace zarn::audio
