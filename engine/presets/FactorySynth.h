#pragma once

// The 45 built-in presets of the synth kind: the preview voice's waveform,
// glide, filter, envelope, accent, level, oscillator retrigger, invert switch
// and the choice of the classic or the 303 filter.

#include "engine/presets/Preset.h"

#include <vector>

namespace zarn::presets
{
/** The values of one built-in synth preset, plain values in each parameter's
    unit. The defaults are those of "Init". */
struct SynthValues
{
    float waveform = 0.0f; ///< 0 "Saw", 1 "Square"
    float glide = 60.0f; ///< ms
    float cutoff = 500.0f; ///< Hz
    float resonance = 0.6f; ///< 0-1
    float envAmount = 0.5f; ///< 0-1
    float decay = 400.0f; ///< ms
    float accent = 0.5f; ///< 0-1
    float level = -6.0f; ///< dB
    float oscRetrigger = 1.0f; ///< 1 restarts the oscillator at each note
    float outInvert = 0.0f; ///< 1 inverts the voice's output
    float filter303 = 1.0f; ///< 0 the classic filter, 1 the 303 filter
};

/** The table, "Init" first; built on the first call, read-only after. */
[[nodiscard]] const std::vector<Entry<SynthValues>>& synthFactory();

/** The synth kind's 12 pairs, in the order of parameterIds (Kind::synth); the
    filter version, which no row sets, is 4. */
[[nodiscard]] std::vector<Pair> synthValues (const SynthValues& values);
} // namespace zarn::presets
