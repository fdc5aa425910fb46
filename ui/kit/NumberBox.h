#pragma once

// The small LCD-style numeric field of the control kit: a whole number from 0
// to 100, changed by dragging up and down, by the mouse wheel, by typing after
// a double-click, by an Alt-click (or the item of its right-click menu) back
// to its default and by a mapped MIDI controller. A gesture begun with Cmd (Ctrl here) held reports through
// `onCmdChange` when set, so the owner can move a whole group of boxes at once.
//
// The box knows nothing of patterns: it reports values through callbacks and
// frames every continuous change as a gesture (start, changes, end), so that an
// owner can treat a drag or a burst of controller moves as one change.
//
// Message thread only.

#include "ui/kit/AltAction.h"
#include "ui/kit/MidiLearn.h"

#include <functional>
#include <memory>

class NumberBox final : public juce::Component,
                        public juce::SettableTooltipClient,
                        public zarn::ui::midi::Controllable,
                        public zarn::ui::AltAction,
                        private juce::Timer
{
public:
    explicit NumberBox (int defaultValue);
    ~NumberBox() override;

    /** Told every new value of a plain gesture, a wheel move, typing, an
        Alt-click or MIDI. */
    std::function<void (int)> onChange;

    /** A drag has changed the value for the first time, or a MIDI touch
        begins. */
    std::function<void()> onGestureStart;

    /** A drag that changed the value ends, or a MIDI touch ends. */
    std::function<void()> onGestureEnd;

    /** Used in place of onChange for a gesture begun with Cmd held. */
    std::function<void (int)> onCmdChange;

    /** Called after every MIDI control message, changed value or not. */
    std::function<void()> afterMidiControl;

    int getValue() const noexcept { return value; }

    /** A mapped controller moved the box within the last 400 ms. */
    bool isMidiTouched() const noexcept { return midiTouch; }

    /** Shows a value that changed elsewhere: clamps to 0..100 and repaints;
        calls no callback. */
    void setValue (int newValue);

    /** Shows the number faded (the owner marks boxes without effect). */
    void setDimmed (bool shouldBeDimmed);

    /** A mapped controller moved the box: the value becomes value01 x 100;
        messages less than 400 ms apart form one gesture. */
    void midiControl (float value01, bool pressed) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    /** Back to the default, told as a plain change, or through onCmdChange
        for a press with Cmd held. */
    void backToDefault (bool cmd);
    void startTyping();
    void finishTyping (bool commit);
    /** Sizes the typing field's text to what is typed: as tall as the field
        allows, and small enough that the whole text shows. */
    void fitTypedText();
    void tell (int newValue);
    bool store (int newValue);
    bool isTyping() const noexcept { return typingField != nullptr; }

    int value;
    const int defaultValue;
    bool dimmed = false;
    bool cmdGesture = false;
    bool dragging = false;
    bool gestureStarted = false;
    int dragStartValue = 0;
    float wheelRemainder = 0.0f;
    std::unique_ptr<juce::TextEditor> typingField;
    bool midiTouch = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberBox)
};
