#pragma once

// The 123 built-in presets of the effects kind: the preview synth's
// distortion, EQ and delay and the choice of the classic or the 303
// distortion. Most rows follow rules (a light, a hot and a post-filter preset
// and a 303-model preset per distortion type); the others are written out.

#include "engine/presets/Preset.h"

#include <vector>

namespace zarn::presets
{
/** The values of one built-in effects preset, plain values in each
    parameter's unit. The defaults are the base values, those of "Init"; the
    nine EQ defaults are the flat EQ. */
struct EffectValues
{
    float fxDistOn = 0.0f;
    float fxDistPre = 1.0f; ///< 1 before the filter, 0 after it
    float fxDistType = 0.0f; ///< index of the distortion type
    float fxDrive = 0.5f;
    float fxDistTone = 0.6f;
    float eqOn = 0.0f;
    float eqLowCut = 20.0f; ///< Hz
    float eqHighCut = 20000.0f; ///< Hz
    float eqLowShelfFreq = 120.0f; ///< Hz
    float eqLowShelfGain = 0.0f; ///< dB
    float eqMidFreq = 1000.0f; ///< Hz
    float eqMidGain = 0.0f; ///< dB
    float eqMidQ = 1.0f;
    float eqHighShelfFreq = 5000.0f; ///< Hz
    float eqHighShelfGain = 0.0f; ///< dB
    float fxDelayOn = 0.0f;
    float fxDelayTime = 6.0f; ///< index of the delay division ("1/8D")
    float fxDelayFeedback = 0.4f;
    float fxDelayMix = 0.3f;
    float fxDelayTone = 0.6f; ///< the repeats' low-pass, 0-1
    float fxDelayHighPass = 0.2f; ///< the repeats' high-pass, 0-1
    float fxDelayPingPong = 0.0f;
    float fxDistMix = 1.0f;
    float distortion303 = 0.0f; ///< 0 the classic distortion, 1 the 303 distortion
};

/** The table, "Init" first; built on the first call, read-only after. */
[[nodiscard]] const std::vector<Entry<EffectValues>>& effectFactory();

/** The effects kind's 25 pairs, in the order of parameterIds (Kind::effects):
    "fxDistMix" sixth, the distortion voicing (which no row sets) last, at 2. */
[[nodiscard]] std::vector<Pair> effectValues (const EffectValues& values);
} // namespace zarn::presets
