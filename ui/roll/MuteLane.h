#pragma once

// MuteLane: the lane under the flag lanes that silences steps without taking
// their notes away. A click mutes (or unmutes) one step, a drag paints the
// same over a run, heard at once (the processor plays muted steps as rests);
// the release records one undo step "Mute" or "Unmute" in the slot the run
// began in. A run whose slot changed under it (or that an undo ended) stops
// there and paints no more. A right-click opens the step's menu (mute or
// unmute it, unmute every step).
//
// The page keeps `pattern` and, unless a run is being painted, `mutes`
// current, and moves the playhead.
//
// Message thread only. The lane takes no lock of its own.

#include "core/domain/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <bitset>

class KelvaneAudioProcessor;
class PianoRoll;

class MuteLane final : public juce::Component,
                       public juce::TooltipClient
{
public:
    /** What the step menu remembers of its step when it opens. */
    struct MenuState
    {
        int step = 0;
        bool muted = false;
    };

    MuteLane (KelvaneAudioProcessor&, const PianoRoll&);
    ~MuteLane() override;

    /** The step menu as it is built when it opens, and what its items do. */
    [[nodiscard]] juce::PopupMenu stepMenu (const MenuState&) const;
    void stepMenuChosen (const MenuState&, int id);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;
    zarn::domain::Pattern pattern;
    /** Step 1 in bit 0. */
    std::bitset<16> mutes;
    std::bitset<16> beforeMutes;
    /** A click-and-drag mute run is in progress. */
    bool painting = false;
    /** What the run paints: true mutes. */
    bool paintValue = false;
    int playheadStep = -1;

private:
    /** Stores the run's mutes in its slot, heard at once; when the run has
        ended, stops it and takes the slot's mutes again. */
    void sendMutes();

    /** The run's gesture (0 none). */
    int gesture = 0;

    /** The step the run set last. */
    int lastPaintStep = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteLane)
};
