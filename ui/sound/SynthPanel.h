#pragma once

// SynthPanel: the preview synthesizer's panel in the main window's top row,
// left of the monitor strip. Four titled sections (oscillator, filter,
// envelope, output) whose knobs, fader and lamps are bound to the processor's
// parameters both ways; the options lamp in the filter header opens and closes
// the sound-model page through the main window; blue and purple rings and
// tooltips show which knobs the TD-3-MO and TB-03 controller modes send.
//
// The panel paints no background: the main window paints the panel colour
// behind it. The processor's change messages bring what is not a parameter
// (the cutoff's value text after a model or calibration change, the
// controller modes).
//
// Message thread only.

#include "ui/kit/Fader.h"
#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class KelvaneAudioProcessor;

class SynthPanel final : public juce::Component,
                         public juce::SettableTooltipClient,
                         public juce::ChangeListener
{
public:
    explicit SynthPanel (KelvaneAudioProcessor&);
    ~SynthPanel() override;

    /** A titled column of the panel, full panel height, in panel
        coordinates. */
    struct Section
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    /** Where everything goes in a panel of width w and height h, given the
        widest of the four oscillator lamps and the options lamp's width. */
    struct Layout
    {
        std::vector<Section> sections;
        juce::Rectangle<int> saw, square, retrig, invert, divider, glide;
        juce::Rectangle<int> cutoff, resonance, envMod, decay, accent, level, options;
    };
    [[nodiscard]] static Layout layoutFor (int w, int h, int lampW, int optionsW);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Follows what is not a parameter: at construction and on every change
        message of the processor. */
    void timerCallback();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    /** Binds knob to the parameter, shows it and adds it. */
    void attach (Knob& knob, const char* parameterId);
    /** The main window's sound-model toggle, when the panel is in one. */
    void toggleSoundModel();

    KelvaneAudioProcessor& processor;

public:
    LampButton sawLamp { "saw" };
    LampButton squareLamp { "square" };
    LampButton retrigLamp { "retrig" };
    LampButton invertLamp { "invert" };

private:
    juce::Rectangle<int> oscDivider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> retrigAttachment, invertAttachment;
    std::unique_ptr<juce::ParameterAttachment> waveformAttachment;

public:
    Knob glideKnob, cutoffKnob, resonanceKnob, envModKnob, decayKnob, accentKnob;
    Fader levelFader;

private:
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;

public:
    /** Rebuilt by every layout; the main window spotlights the "filter"
        entry while the sound-model page is open. */
    std::vector<Section> sections;

private:
    int lastModelChange = 0;

public:
    /** Lit by the main window while the sound-model page is open. */
    LampButton optionsLamp { "options" };
    /** Written by the main window: the sound-model page is open, so a press
        on the filter section closes it. */
    bool soundModelOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthPanel)
};
