#pragma once

// The product's MIDI ports: the system's (ALSA sequencer on Linux) through
// juce::MidiInput and juce::MidiOutput. JUCE 7.0.5 tells nobody when ports
// come and go, so while anyone listens the lists are compared once a second
// on the message thread.

#include "core/device/MidiDeviceProvider.h"

namespace zarn::device
{
class JuceMidiDeviceProvider final : public MidiDeviceProvider,
                                     private juce::Timer
{
public:
    JuceMidiDeviceProvider() = default;
    ~JuceMidiDeviceProvider() override;

    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getInputs() override;
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    [[nodiscard]] std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                            juce::MidiInputCallback& callback) override;
    [[nodiscard]] std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

    static constexpr int pollIntervalMs = 1000;

private:
    void listenersChanged (bool anyListener) override;
    void timerCallback() override;

    juce::Array<juce::MidiDeviceInfo> lastInputs, lastOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiDeviceProvider)
};

} // namespace zarn::device
