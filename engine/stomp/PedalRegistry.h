#pragma once

// The registry of pedals: what every registered pedal is called, how its
// knobs are named and explained, its colour and category, and how to make one.
// The list is built once on first use (thread-safe) and kept until the
// program ends. Message thread and the thread that builds a board; never the
// audio thread (pedalList allocates its vector).

#include "engine/stomp/Pedal.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace stomp::dsp
{
struct PedalInfo
{
    int id = 0;
    juce::String name;
    juce::String characterName;
    juce::String driveHelp;
    juce::String characterHelp;
    juce::uint32 colour = 0; // ARGB
    std::function<std::unique_ptr<Pedal>()> factory;
    juce::String driveName;
    juce::String thirdName; // empty unless the pedal has a third knob
    juce::String thirdHelp;
    juce::String category;
};

/** The registered pedals in id order (ids 1-15), as a new vector of pointers
    into the registry. Each record's factory makes a new pedal of its kind
    (allocates: not on the audio thread). */
[[nodiscard]] std::vector<const PedalInfo*> pedalList();

/** "Empty" for 0, the registered name for a registered id, otherwise
    "Pedal <id> (not in this version)". */
[[nodiscard]] juce::String pedalName (int id);
} // namespace stomp::dsp
