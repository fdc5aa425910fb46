#pragma once

#include "engine/stomp/Pedal.h"
#include "engine/stomp/PedalKit.h"

#include <array>

namespace stomp::dsp
{
/** A guitar amplifier: input high-pass, pre-emphasis, two to four tanh gain
    stages with coupling high-passes and top cuts, a mid and a low peak, a
    tone shelf, a sagging power stage and a cabinet. One class, five voicings.
    Audio thread: process, setSampleRate and reset allocate nothing. */
class AmpPedal final : public Pedal
{
public:
    /** The constants of one amplifier. */
    struct Voicing
    {
        float inputCutHz; // input one-pole high-pass
        float preBoostHz; // pre-emphasis peak
        float preBoostDb;
        float preBoostQ; // held to 0.05 at least
        int stages; // gain stages, 1-4
        float driveMinDb; // total preamp gain at drive 0
        float driveMaxDb; // total preamp gain at drive 1
        float stageBias; // offset before each stage's tanh
        float stageCutHz; // coupling high-pass of each stage
        float stageTopHz; // low-pass after each stage
        float midHz; // mid peak, Q 0.8
        float midDb;
        float lowHz; // low peak, Q 1
        float lowDb;
        float powerDrive; // power stage drive
        float sag; // how much the envelope holds the power drive back
        float cabinetCutHz; // cabinet high-pass, Q 0.9
        float cabinetPeakHz; // cabinet peak, Q 1.2
        float cabinetPeakDb;
        float cabinetTopHz; // cabinet low-pass, Q 0.9, and a second at 1.15 times it, Q 0.6
        float outputLevel;
    };

    // clang-format off
    static constexpr Voicing tweed  { 60.0f,  700.0f, 3.0f, 0.7f, 2,  4.0f, 38.0f, 0.28f, 30.0f,  6000.0f, 500.0f,  0.0f, 100.0f, 0.0f, 1.7f, 0.6f,  90.0f, 2500.0f, 3.0f, 4500.0f, 0.5f };
    static constexpr Voicing chime  { 100.0f, 2200.0f, 5.0f, 0.8f, 2,  4.0f, 36.0f, 0.15f, 60.0f,  9000.0f, 500.0f,  0.0f, 100.0f, 0.0f, 1.3f, 0.3f,  100.0f, 3200.0f, 5.0f, 6000.0f, 0.5f };
    static constexpr Voicing stack  { 110.0f, 900.0f, 6.0f, 0.7f, 3, 14.0f, 54.0f, 0.2f,  70.0f,  7000.0f, 500.0f,  0.0f, 110.0f, 2.0f, 1.5f, 0.25f, 100.0f, 2800.0f, 4.0f, 5000.0f, 0.45f };
    static constexpr Voicing lead   { 150.0f, 750.0f, 9.0f, 0.9f, 4, 24.0f, 68.0f, 0.1f,  90.0f,  6500.0f, 500.0f,  0.0f, 110.0f, 2.0f, 1.2f, 0.15f, 95.0f,  2400.0f, 3.0f, 5200.0f, 0.42f };
    static constexpr Voicing modern { 180.0f, 1400.0f, 4.0f, 0.8f, 4, 30.0f, 74.0f, 0.05f, 100.0f, 7500.0f, 650.0f, -9.0f, 110.0f, 6.0f, 1.1f, 0.1f,  80.0f,  3500.0f, 5.0f, 5500.0f, 0.4f };
    // clang-format on

    explicit AmpPedal (const Voicing& voicing);

    /** The gain of each stage in dB at a drive (held to 0-1). */
    [[nodiscard]] static float stageGainDb (const Voicing& voicing, float drive) noexcept;

    void prepare (double, int) override {}
    void setSampleRate (double newRate) override;
    void reset() override;
    void process (float* left, float* right, int n, float drive, float character) override;
    void processMono (float* mono, int n, float drive, float character) override;
    void copyLeftToRight() override;

private:
    static constexpr int maxStages = 4;

    // The chain runs stage by stage over chunks of up to 256 samples (both
    // channels side by side in stereo): the filters' recursions overlap, and
    // the saturators, which keep no state, run as plain vector loops.
    static constexpr int chunk = 256;

    /** One channel's filter states (Sample float), or both channels' side
        by side (Sample Frame). Made of Sample values only. */
    template <typename Sample>
    struct StateOf
    {
        OnePoleOf<Sample> input;
        BiquadStateOf<Sample> pre;
        std::array<OnePoleOf<Sample>, maxStages> coupling, top;
        BiquadStateOf<Sample> mid, low, tone, cabinetCut, cabinetPeak, cabinetTop, cabinetTop2;
        Sample follower {};
    };

    /** Visits each state value of both channels with its place in the
        side-by-side form. */
    template <typename Visit>
    static void zip (StateOf<float>& left, StateOf<float>& right, StateOf<Frame>& both, Visit visit) noexcept;

    template <typename Sample>
    void run (float* left, float* right, int n, float drive, float character) noexcept;
    template <typename Sample>
    void processChunk (StateOf<Sample>& state, float* left, float* right, int n, float gainTarget) noexcept;
    void shape (int count, float offset) noexcept;
    void makeToneShelf (float db) noexcept;

    Voicing v;
    int stages = 1;
    double sampleRate = 48000.0;
    float c5 = 0.0f;
    float inputCut = 0.0f, stageCut = 0.0f, stageTop = 0.0f;
    float biasOffset = 0.0f; // the saturator at the bias: what a silent stage gives
    float rise = 0.0f, fall = 0.0f;
    Biquad pre, mid, low, cabinetCut, cabinetPeak, cabinetTop, cabinetTop2, tone;
    float toneInUse = 0.0f;
    bool toneStale = true;
    SampleSmoother gain;
    GainOfDb stageGain;
    BlockSmoother toneDb;
    std::array<StateOf<float>, 2> channels; // left, right
    std::array<float, chunk> gains {};
    std::array<float, 2 * chunk> frames {}; // one channel, or left, right, left, right, ...
};
} // namespace stomp::dsp
