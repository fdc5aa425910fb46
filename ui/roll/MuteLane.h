#pragma once

// The mute lane under the flag lanes: one cell per step over the roll's step
// columns; a muted step keeps its note but is silent everywhere. The page
// keeps `pattern` and, unless a mute run is being painted, `mutes` current,
// and moves the playhead. Muting with the mouse is not part of the lane yet.
//
// Message thread only.

#include "core/domain/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <bitset>

class KelvaneAudioProcessor;
class PianoRoll;

class MuteLane final : public juce::Component
{
public:
    MuteLane (KelvaneAudioProcessor&, const PianoRoll&);
    ~MuteLane() override;

    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;
    zarn::domain::Pattern pattern;
    std::bitset<16> mutes;
    /** A click-and-drag mute run is in progress. */
    bool painting = false;
    int playheadStep = -1;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteLane)
};
