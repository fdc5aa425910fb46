#pragma once

#include "engine/PreFilterInsert.h"
#include "engine/StompParameters.h"
#include "engine/stomp/Board.h"
#include "engine/stomp/Host.h"

#include <array>
#include <atomic>
#include <vector>

namespace stomp
{
/** The application's pedalboard engine: the 40 pedalboard parameters and two
    boards, one before the preview voice's filter (run by the voice through
    `zarn::audio::PreFilterInsert`) and one after it (run by the audio
    callback). "stompSplit" says how many slots, from slot 1, sit before the
    filter.

    Threads:
    - Construction and `prepare` run while audio is stopped; they allocate.
    - The `stomp::Host` operations run on the message thread. They touch only
      the parameters (as host gestures), the meters (atomic exchanges), the
      limiting flag (atomic) and values the audio thread writes only in
      `prepare` (the sample rate and the boards' latency table).
    - Everything else (the insert, the block steps of the audio callback and
      `release`) runs on the audio thread: no allocation, no lock, no logging.

    The audio callback drives a block in this order: `followSwitches` (fades
    out around a change of on, split or oversampling, then applies it; when it
    returns true the voice's insert must be detached), `writeSettings`, the
    voice (which calls `process` when `wantsInsert`), `processAfter` on the
    voice's output, `alignKick` on the kick, then `applyFade` on the mix. */
class Rig final : public Host,
                  public zarn::audio::PreFilterInsert
{
public:
    /** The pedalboard switches as the audio thread applies them. */
    struct Switches
    {
        bool on = false;
        int split = 0; // slots before the filter, 0-6
        int oversampling = 2; // 0-3: off, 2x, 4x, 8x

        bool operator== (const Switches&) const = default;
    };

    /** Finds the 40 parameters in the state by id (a missing one reads as 0)
        and builds both boards with every pedal in every slot. */
    explicit Rig (juce::AudioProcessorValueTreeState& state);
    ~Rig() override;

    /** Prepares both boards for the rate and the switches the parameters
        hold now, sizes the kick's alignment buffer and ends any fade. */
    void prepare (double sampleRate);

    /** Audio stopped: both boards rest and the kick's alignment is silenced. */
    void release() noexcept;

    //==============================================================================
    // stomp::Host (message thread)
    juce::AudioProcessorValueTreeState& getState() override { return state; }
    juce::RangedAudioParameter* getParam (int row) const override;
    float getValue (int row) const override;
    void setValue (int row, float value) override;
    int getPedal (int slot) const override;
    void setPedal (int slot, int id) override;
    void swapSlots (int a, int b) override;
    void moveSlot (int from, int to) override;
    float takeInputPeakDb() override;
    float takeOutputPeakDb() override;
    bool isLimiting() const override;
    double latencyMs() const override;

    /** latencyMs in samples: the latency the switch parameters ask for now
        (0 before the first prepare). Message thread. */
    [[nodiscard]] int latencyForParameters() const;

    //==============================================================================
    // zarn::audio::PreFilterInsert (audio thread, called by the voice)
    int latencySamples() override;
    void process (float* mono, int n) override;

    //==============================================================================
    // Block steps of the audio callback (audio thread)

    /** A row's real value, from the parameter's own value (0 when the state
        has no such parameter). Any thread. */
    [[nodiscard]] float rawValue (int row) const noexcept;

    /** The switches the parameters ask for now. */
    [[nodiscard]] Switches readSwitches() const noexcept;

    /** Follows the switch parameters: a change fades the output out over
        5 ms, is then applied (latency, both boards reset, kick alignment
        silenced) and fades back in. Returns true on the block that applied a
        change: the caller then detaches the voice's insert. */
    bool followSwitches() noexcept;

    /** Both boards' settings for this block from the parameters' values
        and the applied switches: slots below the split play before the
        filter, the rest after it; the input gain goes to the first board of
        the chain, the output gain and the limiter to the last. */
    void writeSettings() noexcept;

    /** Whether the voice should run the rig as its insert this block. */
    [[nodiscard]] bool wantsInsert() const noexcept { return applied.on && applied.split > 0; }

    /** The board after the filter on the voice's output (in place), when
        the pedals are on and some slot sits after the filter; else nothing. */
    void processAfter (float* mono, int n) noexcept;

    /** Delays the kick by the rig's total latency so that it stays in time
        with the voice behind the boards. */
    void alignKick (float* kick, int n) noexcept;

    /** Whether the kick's delay line holds nothing but silence (or the rig
        has no latency to delay the kick by): nothing of an earlier kick is
        still to come out of alignKick. */
    [[nodiscard]] bool kickAlignmentSilent() const noexcept;

    /** Whether the fade around a switch change has ended. */
    [[nodiscard]] bool fadeSettled() const noexcept { return fadeStep == 0.0f && fadeGain >= 1.0f; }

    /** The fade around a switch change, on the final mix (right may be null). */
    void applyFade (float* left, float* right, int n) noexcept;

    [[nodiscard]] Switches appliedSwitches() const noexcept { return applied; }

    /** Samples of latency of the applied switches (both boards in use). */
    [[nodiscard]] int totalLatency() const noexcept { return latencyTotal; }

    [[nodiscard]] const dsp::Board::Settings& settingsBefore() const noexcept { return beforeSettings; }
    [[nodiscard]] const dsp::Board::Settings& settingsAfter() const noexcept { return afterSettings; }

private:
    static constexpr int rowOversampling = 37;
    static constexpr int rowOn = 38;
    static constexpr int rowSplit = 39;

    struct Pass
    {
        float inPeak = 0.0f, outPeak = 0.0f;
        bool limiting = false;
    };

    Pass runBoard (dsp::Board& board, const dsp::Board::Settings& settings, float* mono, int n) noexcept;
    int latencyOf (const Switches& s) const noexcept;
    void gesture (int row, float value);
    static void raise (std::atomic<float>& meter, float value) noexcept;
    static float takeDb (std::atomic<float>& meter) noexcept;

    juce::AudioProcessorValueTreeState& state;
    std::array<juce::RangedAudioParameter*, numParameters> params {};

    dsp::Board before, after;
    dsp::Board::Settings beforeSettings, afterSettings;

    Switches applied;
    int latencyTotal = 0;
    double sampleRate = 0.0;

    float fadeGain = 1.0f, fadeStep = 0.0f;
    bool fading = false;
    std::vector<float> alignment;
    size_t alignmentIndex = 0;
    size_t alignmentSilence = 0; // silent samples written in a row, up to its size

    std::atomic<float> inPeak { 0.0f }, outPeak { 0.0f };
    std::atomic<bool> limiting { false };
};
} // namespace stomp
