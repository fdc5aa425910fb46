#pragma once

// The knob's vertical sibling (the synth panel's level): a caption, a fader in
// a dark slot with its end labels beside the ticks, and a value readout that
// takes a typed value after a double-click. No menu and no rings.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class Fader final : public juce::Component,
                    public juce::Slider::Listener
{
public:
    Fader (const juce::String& name, juce::Colour fill, const juce::String& minLabel, const juce::String& maxLabel);
    ~Fader() override;

    /** Shows the slider's value text in the readout, unless it is being
        edited. */
    void updateReadout();

    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    juce::Slider slider;

private:
    juce::String name, minLabel, maxLabel;
    juce::Label readout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};
