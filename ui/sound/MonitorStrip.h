#pragma once

// MonitorStrip: the narrow strip right of the synth panel that decides what is
// heard while a pattern plays: the preview synth on or off, the pedalboard
// and the effects in or out, and the reference kick with its 808 or 909
// style, decay and level. The fx and pedals lamps are also the doors to the
// effects and pedalboard overlays: a click opens one over the lower part of
// the main window and a second click closes it; a right-click, Ctrl-click or
// Alt-click switches the effects or the pedalboard in or out instead.
//
// Every control is bound to its parameter both ways; the strip has no timer.
//
// Message thread only.

#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class KelvaneAudioProcessor;

class MonitorStrip final : public juce::Component
{
public:
    explicit MonitorStrip (KelvaneAudioProcessor&);
    ~MonitorStrip() override;

    /** A titled column of the strip, full strip height. */
    struct Section
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    /** The widths the layout depends on: the lamps' inline widths. */
    struct LampWidths
    {
        int synth = 0, pedals = 0, fx = 0, kick = 0, k808 = 0, k909 = 0;
    };

    /** Where everything goes in a strip of width w and height h. */
    struct Layout
    {
        std::vector<Section> sections;
        juce::Rectangle<int> synth, pedals, fx, kick, k808, k909, decay, level;
    };
    [[nodiscard]] static Layout layoutFor (int w, int h, LampWidths widths);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KelvaneAudioProcessor& processor;

public:
    /** Read by the main window for the spotlight of the effects overlay. */
    LampButton fxLamp { "fx" };

private:
    std::unique_ptr<juce::ParameterAttachment> fxAttachment;

public:
    /** Read by the main window for the spotlight of the pedalboard overlay;
        shown only where there is a pedal engine. */
    LampButton pedalsLamp { "pedals" };

private:
    std::unique_ptr<juce::ParameterAttachment> pedalsAttachment;

public:
    LampButton synthLamp { "synth" };
    LampButton kickLamp { "kick" };
    LampButton lamp808 { "808" };
    LampButton lamp909 { "909" };
    Knob decayKnob, levelKnob;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> synthAttachment, kickAttachment;
    std::unique_ptr<juce::ParameterAttachment> kickStyleAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> decayAttachment, levelAttachment;

public:
    /** Rebuilt by every layout. */
    std::vector<Section> sections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorStrip)
};
