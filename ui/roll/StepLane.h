#pragma once

// The accent, slide and tie lanes under the piano roll: one cell per step
// over the roll's step columns, a die at the left that re-places the lane's
// flag at random (the tools panel's reroll, wired by the page) beside the
// tools panel's amount box for the flag, and a reset key that is never shown
// (it is reached through its MIDI target).
//
// The page keeps `locks` current, hands over the pattern (`showPattern`) and
// the playhead (`setPlayheadStep`). Painting flags with the mouse and the
// lock menu are not part of the lane yet.
//
// Message thread only.

#include "core/domain/Pattern.h"
#include "ui/kit/DiceButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KelvaneAudioProcessor;
class NumberBox;
class PianoRoll;

class StepLane final : public juce::Component
{
public:
    enum Kind : int
    {
        accents = 0,
        slides = 1,
        ties = 2
    };

    StepLane (KelvaneAudioProcessor&, const PianoRoll&, Kind);
    ~StepLane() override;

    /** Shows the tools panel's amount box for the flag beside the die, and
        runs onRandomize on the die's plain click (its Alt-click clears the
        lane). */
    void setRandomControls (NumberBox& amount, std::function<void()> onRandomize);

    /** Takes a new copy of the pattern; repaints when it differs. */
    void showPattern (const zarn::domain::Pattern&);

    /** Moves the playhead, repainting only the old and the new column. */
    void setPlayheadStep (int step);

    /** Every flag of the lane off except on steps locked for it, as one
        undo step ("Reset accents", "Reset slides" or "Reset ties"); nothing
        when nothing changes. */
    void clearLane();

    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;
    const Kind kind;

    DiceButton die;
    juce::TextButton resetKey { "reset" };
    NumberBox* amountBox = nullptr;

    zarn::domain::StepLocks locks;
    zarn::domain::Pattern pattern;
    int playheadStep = -1;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool hasFlag (const zarn::domain::PlayedSteps&, int step) const;
    zarn::domain::StepSet laneLocks() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepLane)
};
