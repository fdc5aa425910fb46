#pragma once

// What the tests of the actions that replace the work (a reset, a load)
// look at: every parameter's value, the state blob, and a slot's newest undo
// step.

#include "processor/PluginProcessor.h"
#include "support/SlotTestAccess.h"

#include <map>
#include <string>

namespace kelvane::test
{
/** Every parameter's plain value, by id. */
inline std::map<juce::String, float> sound (KelvaneAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

inline juce::MemoryBlock stateOf (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

/** The label of a slot's newest undo step; empty when it has none. */
inline std::string newestUndo (KelvaneAudioProcessor& p, int slot)
{
    const auto& undo = SlotTestAccess::history (p, slot).undo;
    return undo.empty() ? std::string() : undo.back().label;
}

} // namespace kelvane::test
