#pragma once

// A sound preset: a named list of (parameter id, plain value) pairs of one
// kind, and which ids each kind carries. Built-in presets come from the
// factory tables; the user's own are ".klvnpreset" files (PresetFiles.h).

#include "state/Presets.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace zarn::presets
{
/** One (parameter id, value) pair. The value is the parameter's plain value
    in its own unit and range (Hz, ms, dB, a choice's index, a switch's 0 or
    1), never a normalised 0-1 position. */
using Pair = std::pair<juce::String, float>;

/** One sound preset: a plain copyable value. */
struct Preset
{
    juce::String name;
    Kind kind = Kind::all;
    std::vector<Pair> values; ///< in the preset's (or the file's) order
    bool factory = false; ///< true for the built-in presets
    juce::File file; ///< a user preset's file; empty for built-in ones
    juce::String category; ///< a built-in preset's menu group ("Classic filter/Saw"); empty for user presets

    bool operator== (const Preset&) const = default;
};

/** One row of a built-in preset table, over the kind's values record. */
template <typename Values>
struct Entry
{
    juce::String name; ///< unique within its table
    juce::String category; ///< "Group/Subgroup"; empty for "Init" and "Empty"
    Values values;
};

/** The processor's sound-model switches, which travel in presets beside the
    parameters although they are not host parameters. */
inline constexpr const char filter303Id[] = "model:filter303"; ///< 0 classic filter, 1 the 303 filter
inline constexpr const char filter303VersionId[] = "model:filter303Version"; ///< 1-4
inline constexpr const char distortion303Id[] = "model:distortion303"; ///< 0 classic distortion, 1 the 303 distortion
inline constexpr const char distortionVoicingId[] = "model:distortionVoicing"; ///< 1 or 2

/** The ids a preset of the kind carries, in their fixed order: synth 12
    ("waveform" to "model:filter303Version"), effects 25 ("fxDistOn" to
    "model:distortionVoicing"), board the 38 pedalboard ids (every row of the
    pedalboard table but the oversampling and the board's on switch, read from
    the table on every call), all 78 (synth, effects, the three kick ids,
    board). A kind value other than synth, effects and board gives the all
    set. A new array on every call; message thread. */
[[nodiscard]] juce::StringArray parameterIds (Kind kind);
} // namespace zarn::presets
