#pragma once

// The 54 built-in presets of the board kind: which pedal sits in each of the
// six slots with its drive, character and level, and the board's output, low
// keep, gate and filter split. They never switch the board on or off and
// never change its oversampling.

#include "engine/presets/Preset.h"

#include <array>
#include <vector>

namespace zarn::presets
{
/** The values of one built-in pedalboard preset, plain values in each
    parameter's unit. The defaults are the base values, those of "Empty",
    which are also the pedalboard parameters' own defaults. */
struct BoardValues
{
    struct Slot
    {
        float type = 0.0f; ///< 0 empty, else a pedal id
        float on = 1.0f;
        float drive = 0.5f; ///< 0-1
        float character = 0.5f; ///< 0-1
        float level = 0.0f; ///< dB (the EQ pedal's high band)
    };

    std::array<Slot, 6> slots {};
    float input = 0.0f; ///< dB
    float output = 0.0f; ///< dB
    float mix = 1.0f; ///< 0-1
    float lowKeep = 20.0f; ///< Hz; 20 is off
    float gate = -80.0f; ///< dB; -80 is off
    float limiter = 1.0f;
    float split = 0.0f; ///< how many slots, from slot 1, sit before the voice's filter
    float dcBlock = 1.0f;
};

/** The table, "Empty" first; built on the first call, read-only after. */
[[nodiscard]] const std::vector<Entry<BoardValues>>& boardFactory();

/** The board kind's 38 pairs, in the order of parameterIds (Kind::board): the
    six slots' five values, then input, output, mix, low keep, gate, limiter,
    DC block and split (the split last, although the record holds it before the
    DC block). */
[[nodiscard]] std::vector<Pair> boardValues (const BoardValues& values);
} // namespace zarn::presets
