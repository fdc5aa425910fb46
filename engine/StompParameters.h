#pragma once

// The 40 host parameters of the six-slot pedalboard, described once in a
// constant table. Everything that touches the pedalboard's parameters (the
// layout, the pedal rig, board presets, the pedalboard pages) works by row
// number 0-39 through this table. Read-only data; the text functions run on
// the message thread.

#include "engine/ParamRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace stomp
{
struct ParamSpec
{
    static constexpr int kindFloat = 0;
    static constexpr int kindSwitch = 1;
    static constexpr int kindChoice = 2;
    static constexpr int kindInteger = 3;

    static constexpr int textPlain = 0;
    static constexpr int textPercent = 1;
    static constexpr int textDecibels = 2;
    static constexpr int textPedalName = 3;
    static constexpr int textHertzOrOff = 4;
    static constexpr int textGateOrOff = 5;

    static constexpr int flagNotAutomatable = 2;
    static constexpr int flagNotInBoardPresets = 4;

    const char* id;
    const char* name;
    int kind;
    float minValue;
    float maxValue;
    float defaultValue;  // a choice's index, a switch's 0 or 1
    float skewCentre;    // the value at the middle of the knob's travel; 0 = linear
    int textFormat;
    const char* choices; // choice names separated by "|"; empty when none
    int group;           // 0-5 the pedal slot, 6 the board, 7 the engine
    int flags;
};

inline constexpr int numParameters = 40;
inline constexpr int splitRow = 39;

/** The row, the number first held to 0-39. */
[[nodiscard]] const ParamSpec& spec (int row) noexcept;

/** Adds one parameter per row, rows 0-39 in order, each counting the
    changes of its value into `moves` (a counter of its own when empty). */
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                    std::shared_ptr<zarn::params::ParameterMoves> moves = {});

/** The text a host and the pedalboard pages show for a row's value. */
[[nodiscard]] juce::String valueTextFor (int row, float value);

/** A typed text read back into a row's value (not yet held to its range). */
[[nodiscard]] float valueFromText (int row, const juce::String& text);
} // namespace stomp
