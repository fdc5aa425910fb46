#pragma once

// The built-in presets of every kind as Preset values, and the 46 combined
// presets of the all kind, each made of a built-in synth, effects and
// pedalboard preset (found by name) and three kick drum settings.

#include "engine/presets/Preset.h"

#include <vector>

namespace zarn::presets
{
/** The values of one combined preset. */
struct AllValues
{
    juce::String synth; ///< the name of a built-in synth preset
    juce::String effects; ///< the name of a built-in effects preset
    float kickStyle = 1.0f; ///< 0 "808", 1 "909"
    float kickDecay = 500.0f; ///< ms
    float kickLevel = -9.0f; ///< dB
    juce::String board; ///< the name of a built-in pedalboard preset
};

/** The all kind's 78 pairs, in the order of parameterIds (Kind::all): the
    named synth preset's 12, the named effects preset's 25, the three kick
    values and the named pedalboard preset's 38. A name is matched exactly
    (case counts); one that matches no row takes its table's first row
    ("Init", "Init", "Empty"). */
[[nodiscard]] std::vector<Pair> allValues (const AllValues& values);

/** The built-in presets of the kind in table order: 45 synth, 123 effects,
    54 board; any other kind value gives the 46 combined presets, each stored
    with that kind value. Every preset has the factory flag and no file. A
    fresh copy on every call (the tables themselves are built once). Message
    thread. */
[[nodiscard]] std::vector<Preset> factoryPresets (Kind kind);
} // namespace zarn::presets
