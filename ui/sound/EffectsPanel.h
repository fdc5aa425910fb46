#pragma once

// EffectsPanel: the control surface of the preview synth's effects chain, in
// three engraved sections: the distortion (on, pre filter, type, drive, tone,
// mix, and the 303 distortion-model lamp on its heading), the delay (on,
// ping-pong, time, feedback, mix, high-pass, low-pass) and the EQ (on and nine
// knobs), under a top bar with the title, the all-effects lamp, the loaded
// effects preset's name, and the presets, reset and close keys.
//
// Every knob, switch and the type box are bound to their parameters both
// ways and carry their MIDI-learn target and name. The 303 model and the
// loaded preset's name are not parameters and are polled every 250 ms. No
// control takes the keyboard focus, so Escape reaches the overlay around the
// panel. The panel paints no background: the overlay's card shows through.
//
// Built by the effects overlay when it opens, destroyed with it. Message
// thread only.

#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class KelvaneAudioProcessor;

class EffectsPanel final : public juce::Component,
                           public juce::Timer
{
public:
    explicit EffectsPanel (KelvaneAudioProcessor&);
    ~EffectsPanel() override;

    /** Called, through the message queue, when the close key is pressed. */
    std::function<void()> onClose;

    /** Shows the loaded effects or everything preset's name ("" for another
        kind), with " *" once it was changed. */
    void updatePresetName();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    /** Follows the live 303 distortion: the lamp's light and whether "pre
        filter" can be chosen. */
    void sync303();
    void toggle303();
    void openSoundModel();

    bool lastDistortion303 = false;

public:
    LampButton mode303 { "303" };

private:
    KelvaneAudioProcessor& processor;

public:
    juce::TextButton presetsKey { "presets" };
    juce::TextButton resetKey { "reset" };
    juce::TextButton closeKey { "x" };
    juce::Label title;
    juce::Label presetLabel;
    LampButton fxOn { "on" };

private:
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;

public:
    LampButton distOn { "on" };
    LampButton delayOn { "on" };
    LampButton pingPong { "ping-pong" };
    LampButton distPre { "pre filter" };
    juce::ComboBox distType;
    Knob drive, tone, distMix;
    Knob time, feedback, delayMix, highPass, lowPass;
    LampButton eqLamp { "on" };
    Knob lowCut, lowFreq, lowGain, midFreq, midGain, midQ, highFreq, highGain, highCut;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> eqOnAttachment;

public:
    juce::Rectangle<int> eqArea;

private:
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> distOnAttachment, delayOnAttachment, pingPongAttachment, distPreAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> distTypeAttachment;

public:
    juce::Rectangle<int> distArea, delayArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
