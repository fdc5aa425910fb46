#pragma once

#include "engine/stomp/HalfBandOversampler.h"
#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace stomp::dsp
{
/** Six pedal slots on a stereo signal, with what a pedalboard needs around
    them: input and output gain, a Linkwitz-Riley crossover that keeps the
    lows out of the pedals (and returns them delayed to match), optional 2x,
    4x or 8x oversampling of the pedals with a pad to a whole-sample latency,
    DC removal after each pedal, a noise gate, a wet/dry mix aligned with the
    latency, a -0.3 dB limiter and peak meters.

    Every registered pedal exists in every slot from construction (90 pedals),
    so a change of pedal only moves an index: the old pedal fades out over
    15 ms, the new one is reset and fades in over 15 ms. A change of
    oversampling fades the output out over 5 ms, switches, stays silent for
    the new latency and fades in over 5 ms. A non-finite output silences the
    block and resets the board.

    Real-time contract: the constructor and `prepare` allocate and run while
    audio is stopped. `process`, `reset` and `setRates` run on the audio
    thread: no allocation, no lock, no logging. `process` takes at most 32
    samples per call (more are not processed). The meters and the latency
    table are plain values, read on the audio thread after `process`; the
    latency table changes only in `prepare`. */
class Board final
{
public:
    static constexpr int numSlots = 6;
    static constexpr int blockLimit = 32;
    static constexpr int maxFactor = 8;

    struct SlotSettings
    {
        int pedal = 0; // registered id; 0 empty
        bool on = true;
        float drive = 0.5f; // 0-1
        float character = 0.5f; // 0-1
        float level = 0.0f; // dB; the third knob of a pedal that has one
    };

    /** What one block plays with; a plain value written by the audio callback. */
    struct Settings
    {
        std::array<SlotSettings, numSlots> slots {};
        float inputDb = 0.0f;
        float outputDb = 0.0f;
        float mix = 1.0f; // 0 dry, 1 wet
        float lowKeepHz = 0.0f; // above 20.5 Hz the lows below it bypass the pedals
        float gateDb = -80.0f; // above -79.9 dB the gate works
        bool limiter = false;
        bool dcBlock = true;
        int oversampling = 2; // 0 off, 1 2x, 2 4x, 3 8x
    };

    Board();
    ~Board();

    /** Builds the oversamplers and their latencies, sizes every buffer and
        prepares every pedal for eight times the rate. Not on the audio thread. */
    void prepare (double sampleRate, int oversampling);

    /** The rate-dependent values of the oversampling in use. */
    void setRates() noexcept;

    /** Silence and rest: clears every filter, delay and pedal state. */
    void reset() noexcept;

    /** Processes up to 32 samples of both channels in place. */
    void process (float* left, float* right, int n, const Settings& settings) noexcept;

    /** process() for a signal that is the same on both channels (the pedal
        rig's case) at about half the work: `mono` comes out exactly as the
        left channel would. Only the left channel's states move; the next
        process() first brings the right channel's up to them. */
    void processMono (float* mono, int n, const Settings& settings) noexcept;

    /** The board's latency in base-rate samples at an oversampling choice
        (0-3, held there). */
    [[nodiscard]] int latencyFor (int oversampling) const noexcept;

    /** The oversampling choice in use (0-3). */
    [[nodiscard]] int oversamplingInUse() const noexcept { return osIndex; }

    /** The largest magnitude after the input gain, of the last block. */
    [[nodiscard]] float inPeak() const noexcept { return inputPeak; }

    /** The largest output magnitude of the last block. */
    [[nodiscard]] float outPeak() const noexcept { return outputPeak; }

    /** The limiter's deepest gain reduction of the last block, in dB (0 none). */
    [[nodiscard]] float reductionDb() const noexcept { return reduction; }

private:
    /** A two-channel delay line that works in place by swapping. Sized on the
        preparing thread; its length in use changes on the audio thread. */
    struct DelayLine
    {
        std::vector<float> data[2];
        int length = 0;
        int writeIndex = 0;

        void setSize (int size);
        void setLength (int newLength) noexcept;
        void clear() noexcept;
        template <int numChannels>
        void process (float* const* io, int n) noexcept;
        void copyLeftToRight() noexcept;
    };

    struct Slot
    {
        std::vector<std::unique_ptr<Pedal>> pedals;
        int current = -1;
        float fade = 0.0f, fadeTarget = 0.0f;
        LinearSmoother level;
        GainOfDb levelOfDb;
        std::array<float, 2> dc {}; // DC filter states, left and right
    };

    int indexOf (int pedalId) const noexcept;
    void switchOversampling (int choice) noexcept;
    void makeCrossover (float hz) noexcept;
    void clearCrossover() noexcept;
    void copyLeftToRight() noexcept;

    // The block's steps for one channel (mono) or two.
    template <int numChannels>
    void run (float* const* io, int n, const Settings& s) noexcept;
    template <int numChannels>
    void runSlots (float* const* io, int m, const Settings& s) noexcept;
    template <int numChannels>
    void runGate (float* const* io, int n, float gateDb) noexcept;
    template <int numChannels>
    void runOutput (float* const* io, int n, const Settings& s) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;

    std::array<std::unique_ptr<HalfBandOversampler>, 4> oversamplers;
    std::array<int, 4> latency {}; // base-rate samples
    std::array<int, 4> latencyPad {}; // oversampled samples that make the latency whole

    int osIndex = 0;
    float osFade = 1.0f;
    bool osPending = false;
    int muteCount = 0;

    std::vector<int> pedalIds;
    std::vector<bool> hasThirdKnob;
    std::array<Slot, numSlots> slots;

    float activeFade = 0.0f, activeFadeTarget = 0.0f;
    LinearSmoother inputGain, outputGain, mixAmount;
    GainOfDb inputGainOfDb, outputGainOfDb;

    DelayLine rawDry, gainedDry, lows, pad;

    Biquad lowPass, highPass;
    std::array<std::array<BiquadState, 4>, 2> crossover {}; // per channel: low 1, low 2, high 1, high 2
    float crossoverHz = 0.0f;
    bool crossoverReady = false;

    float gateDetector = 0.0f, gateGain = 1.0f;
    int gateHold = 0;
    bool gateOpen = true;
    float gateDecay = 0.0f, gateRise = 0.0f, gateFall = 0.0f;
    int gateHoldSamples = 0;
    float gateThresholdsDb = std::numeric_limits<float>::quiet_NaN(); // the level the two below were made for
    float gateOpenLevel = 1.0f, gateCloseLevel = 1.0f;

    float dcAmount = 1.0f, dcCoefficient = 0.0f;
    float limiterGain = 1.0f, limiterRelease = 0.0f;
    float reduction = 0.0f;

    // Per channel: the raw dry, gained dry and low-band copies of a block,
    // and the oversampled signal before the slot being processed.
    using Scratch = std::array<float, blockLimit>;
    std::array<Scratch, 2> rawDryCopy {}, gainedDryCopy {}, lowBandCopy {};
    std::array<std::array<float, blockLimit * maxFactor>, 2> dry {};

    bool rightBehind = false; // processMono moved only the left channel's states

    float inputPeak = 0.0f, outputPeak = 0.0f;
};
} // namespace stomp::dsp
