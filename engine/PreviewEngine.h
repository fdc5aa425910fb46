#pragma once

// The preview synthesizer's voice. So far this holds the 303 filter model's
// constant knob records and its cutoff laws: pure functions of their
// arguments, used by the cutoff parameter's value text on the message thread
// and by the voice on the audio thread. They allocate nothing.

#include "engine/ParamRecords.h"

namespace zarn::audio
{
class PreviewEngine final
{
public:
    using Calibration303 = PreviewParams::Calibration303;

    /** The tuning of one 303 filter version (2, 3 or 4). */
    struct Knobs303
    {
        float resonanceCurve;        // curvature of the resonance shaping
        float depthCutoffScale;      // envelope depth per unit of (0.474 * cutoff + 0.333)
        float envDepth;              // envelope depth per unit of shaped env mod
        float envModCurve;           // curvature of the env-mod shaping; 0 is linear
        float envModDrop;            // how far env mod lowers the base cutoff
        bool depthScalesAll;         // the shaped env mod scales the whole depth
        bool decayFromKnob;          // the decay time follows the decay knob's position
        double decayScale;           // decay seconds at knob position 0
        double decayExponent;        // natural-log span of the decay knob
        float accentGain;            // amplifier gain per unit of accent
        float accentCurve;           // curvature of the accent shaping; 0 is linear
        double accentAttackSeconds;  // accent sweep charge time constant
        double accentReleaseSeconds; // accent sweep discharge time constant
        float accentHighScale;       // factor on accentHighOct
        double accentDecayCap;       // longest decay of an accented note, seconds
        bool accentDecayBlend;       // the accent amount blends the accented decay toward the cap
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

    /** The cutoff in Hz of the 303 filter versions 2-4. Knob arguments are
        0-1 positions (held there): the cutoff knob's position (cutoffNorm),
        env mod and resonance; envelope and accentSweep are the filter
        envelope and accent sweep values. */
    [[nodiscard]] static float cutoff303v2 (float cutoffKnob,
                                            float envModKnob,
                                            float envelope,
                                            float accentSweep,
                                            float resonance,
                                            const Calibration303& calibration,
                                            int version) noexcept;

    /** The cutoff in Hz of the 303 filter version 1, from the cutoff's log
        position (cutoffPosition, 0-1), env mod and resonance (0-1 each), the
        filter envelope and the accent sweep. */
    [[nodiscard]] static float cutoff303v1 (float cutoffPosition,
                                            float envMod,
                                            float envelope,
                                            float accentSweep,
                                            float resonance,
                                            const Calibration303& calibration) noexcept;
};
} // namespace zarn::audio
