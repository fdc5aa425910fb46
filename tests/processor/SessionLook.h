#pragma once

// What the tests of the actions that replace the work (a reset, a load)
// look at: every parameter's value, the state blob, and a slot's newest undo
// step; and the random sessions they replace.

#include "core/PatternText.h"
#include "processor/PluginProcessor.h"
#include "support/SlotTestAccess.h"

#include <map>
#include <random>
#include <string>
#include <vector>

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

/** Draws the random sessions of a campaign from one seeded generator. */
struct RandomSessions
{
    std::mt19937 random;

    int pick (int n) { return (int) (random() % (unsigned) n); }

    /** Sixteen steps of rests, notes and accents. */
    zarn::domain::Pattern somePattern()
    {
        juce::String text;
        for (int step = 0; step < 16; ++step)
            text << (pick (3) == 0 ? juce::String (".") : juce::String (pick (49)) + (pick (4) == 0 ? "a" : "")) << " ";
        return patternFrom (text.trim().toStdString());
    }

    /** Patterns and mutes in random slots, a current slot, a sound and a
        scale root of chance. */
    void fill (KelvaneAudioProcessor& p)
    {
        std::vector<juce::RangedAudioParameter*> params;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                params.push_back (ranged);
        for (int n = pick (20); --n >= 0;)
        {
            const auto slot = pick (64);
            if (pick (2) == 0)
                p.setSlotPattern (slot, somePattern(), "Read from unit");
            else
                p.setStepMutes (slot, (zarn::domain::StepSet) pick (65536));
        }
        p.selectSlot (pick (64));
        for (int n = pick (10); --n >= 0;)
            params[(size_t) pick ((int) params.size())]->setValueNotifyingHost ((float) pick (1001) / 1000.0f);
        auto editor = p.getEditorSettings();
        editor.scaleRoot = pick (12);
        p.setEditorSettings (editor);
    }
};

} // namespace kelvane::test
