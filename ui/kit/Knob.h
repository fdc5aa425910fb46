#pragma once

// The rotary control of every panel: a caption on top, the knob drawn by the
// skin, minimum and maximum labels under it and a value readout at the bottom
// that takes a typed value after a double-click. Panels attach parameters to
// the public `slider` (range, default, value texts, tooltips and the MIDI-learn
// properties are theirs to set); the knob itself knows no parameters.
//
// Message thread only.

#include "ui/kit/MidiLearn.h"

#include <functional>

/** The knob's slider: a popup-menu press (the right button; on macOS also a
    Ctrl press) asks the owner for a menu first and, when one was shown, does
    not turn the knob. */
class KnobSlider final : public juce::Slider
{
public:
    KnobSlider();
    ~KnobSlider() override;

    /** Shows a menu for the press and answers whether it did. */
    std::function<bool()> onMenuRequest;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool pressTakenByMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

class Knob final : public juce::Component,
                   public zarn::ui::midi::MenuExtras,
                   public juce::Slider::Listener
{
public:
    Knob (const juce::String& name, juce::Colour fill, const juce::String& minLabel, const juce::String& maxLabel);
    ~Knob() override;

    /** The rings that mark knobs driven by the units' controller modes. */
    static const juce::Colour td3Ring;
    static const juce::Colour tb03Ring;

    /** Shows the slider's value text in the readout, unless it is being
        edited. Owners call it after changing how values are shown. */
    void updateReadout();

    /** Shows or hides the TD-3-MO and TB-03 rings; repaints when either
        changed. */
    void setRings (bool td3, bool tb03);

    void paint (juce::Graphics&) override;
    void resized() override;

    void addMenuItems (juce::PopupMenu& menu, int firstId) override;
    void menuItemChosen (int index) override;
    bool hasMenuItems() const override;

    void sliderValueChanged (juce::Slider*) override;

    KnobSlider slider;

    /** Adds the knob's own menu items with ids firstId, firstId + 1, ...; a
        knob with this hook set opens a menu on a popup-menu press. */
    std::function<void (juce::PopupMenu&, int firstId)> onAddMenuItems;

    /** Runs own item number index (the chosen id minus firstId). */
    std::function<void (int index)> onMenuItemChosen;

private:
    bool showMenu();

    bool td3RingShown = false;
    bool tb03RingShown = false;
    juce::String name, minLabel, maxLabel;
    juce::Label readout;
    juce::Rectangle<int> knobArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
