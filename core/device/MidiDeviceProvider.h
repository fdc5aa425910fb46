#pragma once

// The one way into MIDI ports. Everything that lists, opens, sends to or
// listens on a MIDI port goes through a MidiDeviceProvider, so that the
// product runs on the system's ports (JuceMidiDeviceProvider) and the tests on
// simulated devices, through the same code.
//
// Threads: listing, opening, closing and the listeners belong to the message
// thread. An open input calls its callback on its own MIDI thread. An open
// output sends on the calling thread and is not itself thread-safe: its owner
// serialises senders with its own lock.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zarn::device
{
/** An open MIDI input. Messages reach the callback given when it was opened,
    on the port's MIDI thread, only between start() and stop(). */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual void start() = 0;

    /** Once this returns, no callback is running and none starts until the
        next start(). */
    virtual void stop() = 0;

    [[nodiscard]] virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;
};

/** An open MIDI output. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends at once on the calling thread. A port whose device went away
        drops what it is given. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    [[nodiscard]] virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;
};

class MidiDeviceProvider
{
public:
    /** Told on the message thread that a port appeared or went away; the
        listener compares the lists with the ports it holds. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiDevicesChanged() = 0;
    };

    virtual ~MidiDeviceProvider() = default;

    [[nodiscard]] virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    [[nodiscard]] virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** Opens the input with this identifier, stopped; nothing when there is
        none or it would not open. `callback` must outlive the port; the
        source handed to it may be null and is not to be relied on. */
    [[nodiscard]] virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                                    juce::MidiInputCallback& callback)
        = 0;

    /** Opens the output with this identifier; nothing when there is none or
        it would not open. */
    [[nodiscard]] virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

protected:
    /** Tells every listener; message thread. */
    void devicesChanged();

    /** Called when the first listener arrives (true) or the last leaves (false). */
    virtual void listenersChanged (bool anyListener) { juce::ignoreUnused (anyListener); }

private:
    std::vector<Listener*> listeners;
};

/** The process-wide provider on the system's MIDI ports, created on first use
    and released with its last holder (on the message thread). */
[[nodiscard]] std::shared_ptr<MidiDeviceProvider> defaultMidiDeviceProvider();

/** The port of `available` that a saved choice means: the one with the saved
    identifier, else the first with the saved name, because the system numbers
    a device anew when it is plugged in again. Nothing when neither is found
    or both saved texts are empty. */
[[nodiscard]] std::optional<juce::MidiDeviceInfo> findPort (const juce::Array<juce::MidiDeviceInfo>& available,
                                                            const juce::String& identifier,
                                                            const juce::String& name);

/** Stands between an input's MIDI thread and the owner's callback so that
    stop() can promise no callback runs afterwards: every delivery and every
    close take the same lock. Callbacks must be short and never open or close
    ports. */
class MidiInputGate final : public juce::MidiInputCallback
{
public:
    explicit MidiInputGate (juce::MidiInputCallback& target) noexcept : callback (target) {}

    void open();
    void close();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source,
                                    const juce::uint8* data,
                                    int numBytesSoFar,
                                    double timestamp) override;

private:
    juce::MidiInputCallback& callback;
    std::mutex lock;
    bool isOpen = false;
};

} // namespace zarn::device
