#pragma once

// StepLane: the accent, slide and tie lanes under the piano roll, one cell
// per step over the roll's step columns. A click switches the lane's flag on
// one step, a drag paints the same value over further steps (heard at once)
// and the release records one undo step ("Accent on", "Tie off", ...). An
// Alt-click locks or unlocks the lane's flag on the step, a right-click opens
// the step's lock menu; locks are stored at once and are no undo steps.
//
// At the left a die re-places the lane's flag at random (the tools panel's
// lane reroll, wired by the page) beside the tools panel's amount box for the
// flag; its Alt-click clears the lane. A reset key that is never shown does
// the same for a mapped controller.
//
// The tie lane remembers, per memory slot and step, the note that a tie set
// from this lane covered, and brings it back when this lane takes the tie
// away again. Ties removed elsewhere neither use nor change that memory.
//
// The page keeps `locks` current, hands over the pattern (`showPattern`) and
// the playhead (`setPlayheadStep`).
//
// Message thread only. The lane takes no lock of its own.

#include "core/domain/Pattern.h"
#include "ui/kit/DiceButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <optional>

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

    /** The key that clears the lane, reached through its MIDI target. */
    class ResetKey final : public juce::Button
    {
    public:
        ResetKey() : juce::Button ("reset") {}

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResetKey)
    };

    /** What the lock menu remembers of its step when it opens. */
    struct LockMenuState
    {
        int step = 0;
        bool laneLocked = false;
        bool wholeLocked = false;
        bool hasFlag = false;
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

    /** One paint step: the step takes `paintValue`, heard at once. */
    void apply (int step);

    /** The step has the lane's flag in the pattern shown. */
    [[nodiscard]] bool hasFlag (int step) const;
    /** The lane can set its flag on the step. */
    [[nodiscard]] bool settable (int step) const;

    /** The lock menu as it is built when it opens, and what its items do. */
    [[nodiscard]] LockMenuState lockMenuState (int step) const;
    [[nodiscard]] juce::PopupMenu lockMenu (const LockMenuState&) const;
    void lockMenuChosen (const LockMenuState&, int id);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Members, public to the page as its refresh writes them.

    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;
    const Kind kind;

    DiceButton die;
    ResetKey resetKey;
    NumberBox* amountBox = nullptr;

    zarn::domain::StepLocks locks;
    zarn::domain::Pattern pattern;
    /** Per memory slot, the note each step played before this lane tied it. */
    std::map<int, std::array<std::optional<zarn::domain::Played>, 16>> tieMemory;
    zarn::domain::Pattern beforePaint;
    bool painting = false;
    /** The painted run's gesture (0 none). */
    int gesture = 0;
    /** "Accent on", "Slide off", ...: the run's undo step. */
    [[nodiscard]] juce::String paintLabel() const;
    /** What the paint gesture sets: the flag on (true) or off. */
    bool paintValue = false;
    int playheadStep = -1;

private:
    /** The step the paint gesture set last. */
    int lastPaintStep = -1;

    [[nodiscard]] zarn::domain::StepSet laneLocks() const noexcept;
    void setLaneLocks (zarn::domain::StepSet) noexcept;
    [[nodiscard]] bool overSteps (float x) const noexcept;
    void storeLocks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepLane)
};
