#pragma once

// The preview synthesizer's monophonic voice: one oscillator (band-limited
// saw or square) with glide, an optional distortion before the filter, a
// filter that crossfades between a classic four-pole ladder and a model of
// the 303's diode ladder, a decaying filter envelope with accent, and an
// amplifier envelope (3 ms linear attack, a slow decay while held, 4 ms
// release). Keys held on MIDI inputs and the sequencer's notes share it.
//
// When pedals sit before the filter (a PreFilterInsert), the oscillator is
// rendered ahead in chunks of 32 samples and handed to the insert, and every
// event that concerns the filter or the amplifier waits in a 64-entry ring
// until the insert's latency has passed, so that the envelopes meet the
// delayed oscillator.
//
// The 303 model's knob records and cutoff laws are pure functions used also
// by the cutoff parameter's value text on the message thread.
//
// Real-time contract: construction and prepare() may run on any thread; every
// other member runs on the audio thread only and allocates, locks and throws
// nothing. The engine owns nothing on the heap; the insert and the
// pre-filter distortion it is given are borrowed.

#include "engine/DiodeLadder303.h"
#include "engine/ParamRecords.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace zarn::audio
{
class Effects;
class PreFilterInsert;

class PreviewEngine final
{
public:
    using Calibration303 = PreviewParams::Calibration303;

    /** The tuning of one 303 filter version (2, 3 or 4). */
    struct Knobs303
    {
        float resonanceCurve; // curvature of the resonance shaping
        float depthCutoffScale; // envelope depth per unit of (0.474 * cutoff + 0.333)
        float envDepth; // envelope depth per unit of shaped env mod
        float envModCurve; // curvature of the env-mod shaping; 0 is linear
        float envModDrop; // how far env mod lowers the base cutoff
        bool depthScalesAll; // the shaped env mod scales the whole depth
        bool decayFromKnob; // the decay time follows the decay knob's position
        double decayScale; // decay seconds at knob position 0
        double decayExponent; // natural-log span of the decay knob
        float accentGain; // amplifier gain per unit of accent
        float accentCurve; // curvature of the accent shaping; 0 is linear
        double accentAttackSeconds; // accent sweep charge time constant
        double accentReleaseSeconds; // accent sweep discharge time constant
        float accentHighScale; // factor on accentHighOct
        double accentDecayCap; // longest decay of an accented note, seconds
        bool accentDecayBlend; // the accent amount blends the accented decay toward the cap
    };

    static constexpr Knobs303 knobsV2 { 3.0f, 1.874f, 2.676f, 0.0f, 0.684f, false, false, 0.0, 0.0, 1.0f, 0.0f, 0.015, 0.25, 1.0f, 0.2, false };
    static constexpr Knobs303 knobsV3 { -2.524f, 2.126f, 3.56f, 5.815f, 0.806f, false, true, 0.077, 2.57, 2.0f, 10.0f, 0.0134, 0.0157, 1.8036f, 0.2038, true };
    static constexpr Knobs303 knobsV4 { -2.524f, 2.126f, 3.56f, 0.0f, 0.806f, true, true, 0.077, 5.56, 2.0f, 10.0f, 0.0134, 0.0157, 1.8036f, 0.2038, true };

    /** The record of a version: 2 gives knobsV2, 3 knobsV3, anything else
        knobsV4 (so 5 and above behave as 4). */
    [[nodiscard]] static const Knobs303& knobsFor (int version) noexcept;

    /** The shaped resonance J (0-1) of a resonance knob (held to 0-1) under a
        shaping curvature. */
    [[nodiscard]] static float shapedResonance (float resonance, float curve) noexcept;

    /** A 303 cutoff law with its knobs applied: what is left to do per
        sample is the envelope and the accent sweep. The voice keeps the terms
        while the knobs stand still. */
    struct CutoffTerms
    {
        float base = 0.0f; // log cutoff without envelope or accent
        float depth = 0.0f; // log cutoff the full envelope adds
        float accentOctaves = 0.0f; // octaves a full accent sweep adds
        float resonanceScale = 1.0f; // the resonance's pull on the cutoff
        float shapedResonance = 0.0f; // the resonance the ladder's feedback follows (0-1)

        /** The cutoff in Hz for a filter envelope and an accent sweep value. */
        [[nodiscard]] float at (float envelope, float accentSweep) const noexcept;
    };

    /** The terms of the versions 2-4 law. Knob arguments are 0-1 positions
        (held there): the cutoff knob's position (cutoffNorm), env mod and
        resonance. */
    [[nodiscard]] static CutoffTerms cutoff303v2Terms (float cutoffKnob,
                                                       float envModKnob,
                                                       float resonance,
                                                       const Calibration303& calibration,
                                                       int version) noexcept;

    /** The terms of the version 1 law, from the cutoff's log position
        (cutoffPosition, 0-1), env mod and resonance (0-1 each); its shaped
        resonance is the resonance itself. */
    [[nodiscard]] static CutoffTerms cutoff303v1Terms (float cutoffPosition,
                                                       float envMod,
                                                       float resonance,
                                                       const Calibration303& calibration) noexcept;

    /** The cutoff in Hz of the 303 filter versions 2-4; envelope and
        accentSweep are the filter envelope and accent sweep values. */
    [[nodiscard]] static float cutoff303v2 (float cutoffKnob,
                                            float envModKnob,
                                            float envelope,
                                            float accentSweep,
                                            float resonance,
                                            const Calibration303& calibration,
                                            int version) noexcept;

    /** The cutoff in Hz of the 303 filter version 1. */
    [[nodiscard]] static float cutoff303v1 (float cutoffPosition,
                                            float envMod,
                                            float envelope,
                                            float accentSweep,
                                            float resonance,
                                            const Calibration303& calibration) noexcept;

    /** The pitch of a MIDI key as log2 of its frequency in Hz (A4 = 440 Hz). */
    [[nodiscard]] static double pitchOfKey (int key) noexcept;

    enum class AmpState
    {
        idle,
        attack,
        hold,
        release
    };

    /** A voice event waiting for the insert's latency. */
    struct VoiceEvent
    {
        static constexpr int strike = 0;
        static constexpr int legato = 1;
        static constexpr int release = 2;

        std::int64_t due = 0; // the sample count at which it applies
        int kind = strike;
        bool accent = false;
    };

    /** What one render call works with, made by blockConstants(). */
    struct BlockConstants
    {
        bool use303 = false; // the 303 filter is on at version 2 or above
        float ampGain = 1.0f;
        float accentAttack = 0.0f, accentRelease = 0.0f;
        float envOctaves = 0.0f;
        double glideCoef = 1.0;
        double pulseWidth = 0.5;
    };

    static constexpr int eventCapacity = 64;
    static constexpr int chunkLength = 32;
    static constexpr int maxHeldKeys = 16;

    PreviewEngine() noexcept;

    /** The settings in force. The audio callback copies the parameter
        reader's record in at the start of every block (and again after a
        mapped controller changed a parameter). */
    PreviewParams params;

    /** Takes the sample rate (Hz, above 0) and the parameters just read,
        makes every coefficient and returns the voice to silence. The queued
        events and the sample count are kept. */
    void prepare (double sampleRate, const PreviewParams& newParams) noexcept;

    /** The distortion applied to every oscillator sample before the filter
        (with input gain 0.3), or none. The processor hands in its pre-filter
        instance when it prepares. */
    void setPreDistortion (Effects* distortion) noexcept { preDistortion = distortion; }

    /** Attaches the pre-filter insert, or none; a change first applies every
        queued event. Called by the callback once per block. */
    void setInsert (PreFilterInsert* newInsert) noexcept;

    void noteOn (int key, bool accent) noexcept;
    void noteOff (int key) noexcept;

    /** Forgets every held key and the sequencer's note, and releases. */
    void allNotesOff() noexcept;

    /** A sequencer note: legato when `slidInto` and a key is held or a
        sequencer note sounds, else a strike. */
    void sequencerNoteOn (int note, bool accent, bool slidInto) noexcept;
    void sequencerNoteOff() noexcept;

    /** Queues an event of `kind` due after the insert's latency; a full ring
        first applies every queued event. */
    void enqueue (int kind, bool accent) noexcept;

    /** Starts a note on the filter and amplifier envelopes at once. */
    void strikeVoice (bool accent) noexcept;

    /** Writes (does not add) n samples of the voice into `out`. While the
        voice rests (isResting), that is n zeros and only the sample count
        moves. */
    void render (float* out, int n) noexcept;

    /** Whether the voice is silent and still: no insert, the amplifier idle,
        no queued event, and the parameter and pitch glides at rest for the
        settings in force, so that a render would write zeros and change
        nothing that is ever heard. (The filter envelope keeps falling while
        the amplifier is idle in a full render, but it is not heard then: the
        strike that ends the rest sets it.) */
    [[nodiscard]] bool isResting() const noexcept;

    /** Whether render() may leave out the work of a resting voice (on by
        default; tests turn it off to check that it changes nothing). */
    void restOnSilence (bool allowed) noexcept { restAllowed = allowed; }

    /** Whether a render() since the last call did the voice's work (the voice
        did not rest through it), and forgets it. A key whose attack and
        release both end inside one render leaves the voice resting at its
        end, though it was heard in it. */
    [[nodiscard]] bool takeWorked() noexcept { return std::exchange (worked, false); }

    /** The constants of the current settings; also keeps the hold time and
        the 303 model's per-block constants in step. */
    [[nodiscard]] BlockConstants blockConstants() noexcept;

    /** One sample of filter output (before the amplifier) for an oscillator
        sample and a filter envelope value. */
    [[nodiscard]] float voiceSample (float oscillatorSample, float filterEnvelope, const BlockConstants& constants) noexcept;

    // What the voice is doing, for the callback and for checks.
    [[nodiscard]] AmpState ampState() const noexcept { return amp; }
    [[nodiscard]] float ampLevel() const noexcept { return level; }
    [[nodiscard]] float filterEnvelope() const noexcept { return filterEnv; }
    [[nodiscard]] double oscillatorPhase() const noexcept { return phase; }
    [[nodiscard]] double currentPitch() const noexcept { return pitch; }
    [[nodiscard]] double targetPitch() const noexcept { return target; }
    [[nodiscard]] bool isAccentOn() const noexcept { return accentOn; }
    [[nodiscard]] float modelMix() const noexcept { return mix303; }
    [[nodiscard]] float accentSweep() const noexcept { return sweep; }
    [[nodiscard]] int heldCount() const noexcept { return numHeld; }
    [[nodiscard]] int heldKey (int index) const noexcept { return held[(size_t) index]; }
    [[nodiscard]] bool isSequencerGateOpen() const noexcept { return sequencerGate; }
    [[nodiscard]] int queuedEvents() const noexcept { return eventCount; }
    [[nodiscard]] std::int64_t samplesRendered() const noexcept { return sampleCount; }
    [[nodiscard]] bool isClassicLadderAtRest() const noexcept;
    [[nodiscard]] bool is303ModelAtRest() const noexcept { return diode.isAtRest(); }

private:
    [[nodiscard]] float coefficientFor (double seconds) const noexcept;
    /** blockConstants() without its side effects. */
    [[nodiscard]] BlockConstants constantsFor (const PreviewParams& p) const noexcept;
    void applyEvent (const VoiceEvent& event) noexcept;
    void applyAllEvents() noexcept;
    void releaseVoice() noexcept;
    void removeKey (int key) noexcept;
    void smooth (const BlockConstants& c) noexcept;
    void glide (const BlockConstants& c) noexcept;
    void advanceEnvelopes() noexcept;
    [[nodiscard]] float oscillator (const BlockConstants& c, Effects* distortion) noexcept;
    [[nodiscard]] float classicLadder (float x, float e, const BlockConstants& c) noexcept;
    [[nodiscard]] float model303 (float x, float e, const BlockConstants& c) noexcept;
    [[nodiscard]] float output (float filtered) const noexcept;

    // The cutoff law's knob terms and the knobs they were made for.
    struct TermsKey
    {
        bool versions2To4 = false;
        float cutoff = 0.0f, envMod = 0.0f, resonance = 0.0f;
        Calibration303 calibration;
        int version = 0;

        bool operator== (const TermsKey&) const = default;
    };

    PreFilterInsert* insert = nullptr;
    std::array<VoiceEvent, eventCapacity> events {};
    int eventRead = 0;
    int eventCount = 0;
    std::int64_t sampleCount = 0;
    std::array<float, chunkLength> chunk {};
    double sampleRate = 44100.0;

    double phase = 0.0;
    AmpState amp = AmpState::idle;
    float level = 0.0f;
    float attackStep = 0.0f;
    float holdCoef = 0.0f;
    float releaseCoef = 0.0f;
    double holdSeconds = 1.2;
    float filterEnv = 0.0f;
    float filterEnvCoef = 0.0f;
    std::array<float, 4> ladder {};
    Effects* preDistortion = nullptr;
    DiodeLadder303 diode;
    float mix303 = 0.0f;
    float modelMixCoef = 0.0f;
    float sweep = 0.0f;
    float classicSweepAttack = 0.0f, classicSweepRelease = 0.0f;
    float smoothedCutoffPosition = 0.5f;
    float smoothedCutoffNorm = 0.5f;
    double pitch = 0.0;
    double target = 0.0;
    bool accentOn = false;
    std::array<float, 4> smoothed { 500.0f, 0.6f, 0.5f, 1.0f }; // cutoff Hz, resonance, amplifier gain, polarity
    float smoothCoef = 0.0f;
    std::array<int, maxHeldKeys> held {};
    int numHeld = 0;
    bool sequencerGate = false;
    bool restAllowed = true;
    bool worked = false; // a render did the voice's work since takeWorked()

    // Kept while their inputs stand still (they are pure functions of them).
    std::optional<TermsKey> termsKey;
    CutoffTerms terms;
    double incrementPitch = std::numeric_limits<double>::quiet_NaN();
    double phaseIncrement = 0.0;
    float accentShapedFor = std::numeric_limits<float>::quiet_NaN();
    float accentCurveFor = 0.0f;
    float accentShaped = 0.0f;
};
} // namespace zarn::audio
