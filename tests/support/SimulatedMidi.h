#pragma once

// MIDI devices that live inside the test program. A simulated device has an
// input port (what it sends, heard by the program) and/or an output port
// (what the program sends to it). What a device sends is delivered on the
// provider's own thread, like a real MIDI input thread, optionally after a
// delay, so the hand-off to the message thread is really exercised. What the
// program sends reaches the device's receiver at once on the sending thread.
//
// The bus can keep a clock of its own (useManualClock): then nothing is
// delivered until the test moves that clock to its time, so that a test
// decides when time passes (tests/support/VirtualTime.h).

#include "core/device/MidiDeviceProvider.h"

#include <condition_variable>
#include <functional>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace zarn::sim
{
class SimulatedMidi final : public zarn::device::MidiDeviceProvider
{
public:
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    SimulatedMidi();
    ~SimulatedMidi() override;

    /** A port the program can listen on; listeners are told. */
    juce::MidiDeviceInfo addInput (const juce::String& name, const juce::String& identifier);

    /** A port the program can send to; `receiver` hears every message sent
        on it while the device is plugged in. */
    juce::MidiDeviceInfo addOutput (const juce::String& name, const juce::String& identifier, Receiver receiver);

    /** Takes the input and output ports with this identifier away: they leave
        the lists, open inputs hear nothing more and open outputs drop what
        they are given. Listeners are told. */
    void unplug (const juce::String& identifier);

    using Clock = std::chrono::steady_clock;

    /** From now on the bus's time is a clock of its own, starting where the
        real one stands: it moves only through advanceTo. */
    void useManualClock();
    /** The bus's time: the real clock's, or the manual one. */
    [[nodiscard]] Clock::time_point now() const;
    /** Moves the manual clock forward to `t`; what is due by then is handed
        to the inputs on the delivery thread. */
    void advanceTo (Clock::time_point t);
    /** When the earliest message queued is due; none when nothing is queued. */
    [[nodiscard]] std::optional<Clock::time_point> nextDue() const;
    /** Messages due by now that the inputs' callbacks have not had yet. */
    [[nodiscard]] int dueDeliveries() const;

    /** The device sends `message` on its input port; it reaches every started
        input of that port on the delivery thread, `delayMs` from now. */
    void sendFrom (const juce::String& identifier, const juce::MidiMessage& message, int delayMs = 0);

    /** The same at a given time; messages due at the same time arrive in the
        order they were given. */
    void sendFromAt (const juce::String& identifier, const juce::MidiMessage& message, std::chrono::steady_clock::time_point due);

    /** Messages not yet handed to the inputs' callbacks: waiting for their
        time or being delivered. Once 0, whatever the callbacks posted is in
        the message queue. */
    [[nodiscard]] int pendingDeliveries() const;

    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getInputs() override;
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    [[nodiscard]] std::unique_ptr<zarn::device::MidiInputPort> openInput (const juce::String& identifier,
                                                                          juce::MidiInputCallback& callback) override;
    [[nodiscard]] std::unique_ptr<zarn::device::MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    struct OutputDevice
    {
        juce::MidiDeviceInfo info;
        std::shared_ptr<Receiver> receiver;
    };
    struct Delivery
    {
        juce::String identifier;
        juce::MidiMessage message;
    };
    struct Listening
    {
        const void* port = nullptr;
        juce::String identifier;
        std::shared_ptr<zarn::device::MidiInputGate> gate;
    };
    class InputPort;
    class OutputPort;

    void run();
    void announceChange();
    void detach (const void* port);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<juce::MidiDeviceInfo> inputs;
    std::vector<OutputDevice> outputs;
    std::vector<Listening> openInputs;
    std::multimap<std::chrono::steady_clock::time_point, Delivery> queue;
    int inFlight = 0;
    bool quitting = false;
    bool manual = false;
    Clock::time_point manualNow {};
    std::thread deliveryThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SimulatedMidi)
};

} // namespace zarn::sim
