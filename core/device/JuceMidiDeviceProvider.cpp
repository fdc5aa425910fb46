/*
 * Puts JUCE's MIDI input and output behind the provider's port interfaces and polls the system's
 * port lists for changes. An input's messages pass from the device through a gate to the caller's
 * callback, and the gate is what lets stop() end delivery for good. Polling runs only while there
 * are listeners: the first one takes a snapshot and starts the timer, and each tick compares fresh
 * lists with that snapshot.
 */
#include "core/device/JuceMidiDeviceProvider.h"

namespace zarn::device
{
namespace
{
class JuceInputPort final : public MidiInputPort
{
public:
    explicit JuceInputPort (juce::MidiInputCallback& target) : gate (target) {}

    // The call is qualified because virtual dispatch no longer reaches further overrides in a
    // destructor. The device is then released while the gate it calls still exists.
    ~JuceInputPort() override
    {
        JuceInputPort::stop();
        input.reset();
    }

    bool open (const juce::String& identifier)
    {
        // The device is given the gate, not the target, so nothing can reach the target around it.
        input = juce::MidiInput::openDevice (identifier, &gate);
        return input != nullptr;
    }

    void start() override
    {
        // The gate opens before the device starts; the other way round, the first messages could
        // be dropped.
        gate.open();
        input->start();
    }

    void stop() override
    {
        // input is null when open() failed, and the destructor still comes through here. Closing
        // the gate last waits for a delivery in progress to finish.
        if (input != nullptr)
            input->stop();
        gate.close();
    }

    juce::MidiDeviceInfo getDeviceInfo() const override { return input->getDeviceInfo(); }

private:
    MidiInputGate gate; // outlives the input, which calls it
    std::unique_ptr<juce::MidiInput> input;
};

class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    juce::MidiDeviceInfo getDeviceInfo() const override { return output->getDeviceInfo(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

JuceMidiDeviceProvider::~JuceMidiDeviceProvider()
{
    stopTimer();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceProvider::getInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceProvider::getOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> JuceMidiDeviceProvider::openInput (const juce::String& identifier,
                                                                  juce::MidiInputCallback& callback)
{
    if (identifier.isEmpty())
        return {};

    // Only a port whose device opened is handed out, which is why start() and getDeviceInfo() use
    // input without a null check.
    auto port = std::make_unique<JuceInputPort> (callback);
    if (! port->open (identifier))
        return {};
    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiDeviceProvider::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return {};

    auto output = juce::MidiOutput::openDevice (identifier);
    if (output == nullptr)
        return {};
    return std::make_unique<JuceOutputPort> (std::move (output));
}

void JuceMidiDeviceProvider::listenersChanged (bool anyListener)
{
    if (anyListener)
    {
        // Taken before the timer starts, so ports already present are not reported as a change on
        // the first tick.
        lastInputs = getInputs();
        lastOutputs = getOutputs();
        startTimer (pollIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void JuceMidiDeviceProvider::timerCallback()
{
    auto inputs = getInputs();
    auto outputs = getOutputs();
    if (inputs == lastInputs && outputs == lastOutputs)
        return;

    // Stored before the listeners are told, so later ticks compare with the new lists and one
    // change is told once.
    lastInputs = std::move (inputs);
    lastOutputs = std::move (outputs);
    devicesChanged();
}

} // namespace zarn::device
