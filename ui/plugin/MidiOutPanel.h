#pragma once

// MidiOutPanel: the MIDI-effect plug-in's strip in the main window's second
// row, where the application shows its synth panel and monitor strip. Three
// engraved sections: "midi out" (the "send pattern" lamp and the channel
// box), "incoming notes" (what notes from the track do: transpose the
// pattern or pass through) and "kelvane midi" (a line of help on the mode in
// force).
//
// The panel keeps no state: every control is bound to a host parameter
// ("midiOut", "midiOutChannel", "incomingMidi"), so the settings travel with
// the project, follow automation and mapped controllers, and the unit strip's
// MIDI flyout works on the same values. In a host the pattern always goes out
// on channel 1; the channel box says so.
//
// Message thread only.

#include "ui/kit/LampButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class KelvaneAudioProcessor;

class MidiOutPanel final : public juce::Component
{
public:
    explicit MidiOutPanel (KelvaneAudioProcessor&);
    ~MidiOutPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** An engraved section: its heading and its area (full panel height). */
    struct Section
    {
        juce::String title;
        juce::Rectangle<int> area;
    };

    static constexpr const char* transposeHelp = "The pattern plays on this track's instrument, in time with the DAW. "
                                                 "Hold a key to transpose it: middle C (MIDI 60) plays it as written.";
    static constexpr const char* passThroughHelp = "The pattern plays on this track's instrument, in time with the DAW. "
                                                   "Notes you play on the track are sent on to it as well, unchanged.";
    static constexpr const char* choosePatternHelp = "The pattern plays on this track's instrument, in time with the DAW. "
                                                     "Notes you play on the track choose the pattern: C1 (MIDI 36) is 1-A1, up to 4-B8.";

private:
    KelvaneAudioProcessor& processor;

public:
    // The controls, in the order they are added; tests and the MIDI-learn
    // layer reach them.
    LampButton sendPattern { "send pattern" };
    juce::Label channelLabel;
    juce::Label incomingHelp;
    juce::ComboBox channelBox;
    juce::ComboBox incomingBox;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> sendAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> channelAttachment;
    std::unique_ptr<juce::ParameterAttachment> incomingAttachment;

public:
    /** Rebuilt by every layout; empty before the first. */
    std::vector<Section> sections;

private:
    void showIncoming (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOutPanel)
};
