/*
 * Keeps a list of MIDI inputs and outputs in memory and hands out ports to them, with no hardware
 * involved. A message sent from an input waits in a queue ordered by due time until the delivery
 * thread passes it to the gates of the ports open on that identifier. An output port works the
 * other way, calling its device's receiver directly on the sender's thread. One mutex guards the
 * device lists, the queue and the clock, and whatever may make a message due, or end the thread,
 * signals `wake`. Time is the steady clock until the manual clock is switched on, after which it
 * moves with advanceTo().
 */
#include "SimulatedMidi.h"

#include <algorithm>

namespace zarn::sim
{
class SimulatedMidi::InputPort final : public zarn::device::MidiInputPort
{
public:
    InputPort (SimulatedMidi& owner, juce::MidiDeviceInfo device, std::shared_ptr<zarn::device::MidiInputGate> g)
        : provider (&owner), info (std::move (device)), gate (std::move (g))
    {
    }

    ~InputPort() override
    {
        // Named with its class because a virtual call in a destructor would not reach a further
        // override anyway. The gate closes before the port leaves the provider's list, as a
        // delivery may already hold a copy of it.
        InputPort::stop();
        if (auto* p = provider.get())
            p->detach (this);
    }

    void start() override { gate->open(); }
    void stop() override { gate->close(); }
    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }

private:
    // Weak, so a port may outlive the provider: its destructor then skips detach().
    juce::WeakReference<SimulatedMidi> provider;
    juce::MidiDeviceInfo info;
    std::shared_ptr<zarn::device::MidiInputGate> gate;
};

class SimulatedMidi::OutputPort final : public zarn::device::MidiOutputPort
{
public:
    OutputPort (juce::MidiDeviceInfo device, std::weak_ptr<Receiver> r)
        : info (std::move (device)), receiver (std::move (r))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // The locked pointer keeps the receiver alive through the call even if the device is
        // unplugged meanwhile. After unplugging, messages are dropped silently.
        if (auto r = receiver.lock())
            (*r) (message);
    }

    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }

private:
    juce::MidiDeviceInfo info;
    std::weak_ptr<Receiver> receiver; // gone once the device is unplugged
};

SimulatedMidi::SimulatedMidi()
{
    deliveryThread = std::thread ([this] { run(); });
}

SimulatedMidi::~SimulatedMidi()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, so run() cannot check the flag, miss the notification and then sleep
        // for good, which would hang the join.
        quitting = true;
    }
    wake.notify_all();
    deliveryThread.join();
    masterReference.clear();
}

juce::MidiDeviceInfo SimulatedMidi::addInput (const juce::String& name, const juce::String& identifier)
{
    juce::MidiDeviceInfo info (name, identifier);
    {
        const std::lock_guard<std::mutex> guard (lock);
        inputs.push_back (info);
    }
    announceChange();
    return info;
}

juce::MidiDeviceInfo SimulatedMidi::addOutput (const juce::String& name, const juce::String& identifier, Receiver receiver)
{
    juce::MidiDeviceInfo info (name, identifier);
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The list holds the lasting reference to the receiver and ports hold weak ones, so
        // erasing the entry is what disconnects them.
        outputs.push_back ({ info, std::make_shared<Receiver> (std::move (receiver)) });
    }
    announceChange();
    return info;
}

void SimulatedMidi::unplug (const juce::String& identifier)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::erase_if (inputs, [&] (const auto& d) { return d.identifier == identifier; });
        std::erase_if (outputs, [&] (const auto& d) { return d.info.identifier == identifier; });
        // Messages already queued for the device stay there. When due they find no gate and are
        // discarded, unless a port has been opened on that identifier again.
        std::erase_if (openInputs, [&] (const auto& l) { return l.identifier == identifier; });
    }
    announceChange();
}

void SimulatedMidi::sendFrom (const juce::String& identifier, const juce::MidiMessage& message, int delayMs)
{
    sendFromAt (identifier, message, now() + std::chrono::milliseconds (std::max (0, delayMs)));
}

void SimulatedMidi::useManualClock()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Starts from the present, so due times queued before the switch keep their meaning.
        manualNow = Clock::now();
        manual = true;
    }
    wake.notify_all();
}

SimulatedMidi::Clock::time_point SimulatedMidi::now() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return manual ? manualNow : Clock::now();
}

void SimulatedMidi::advanceTo (Clock::time_point t)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Time does not run backwards: at 50 ms, advancing to 30 ms leaves it at 50 ms.
        manualNow = std::max (manualNow, t);
    }
    wake.notify_all();
}

std::optional<SimulatedMidi::Clock::time_point> SimulatedMidi::nextDue() const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (queue.empty())
        return std::nullopt;
    return queue.begin()->first;
}

int SimulatedMidi::dueDeliveries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto t = manual ? manualNow : Clock::now();
    // Messages due exactly now count too: with dues at 10, 20 and 30 ms and the time at 20 ms, two
    // are due, plus one if a delivery is under way.
    return (int) std::distance (queue.begin(), queue.upper_bound (t)) + inFlight;
}

void SimulatedMidi::sendFromAt (const juce::String& identifier, const juce::MidiMessage& message, std::chrono::steady_clock::time_point due)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.emplace (due, Delivery { identifier, message });
    }
    wake.notify_all();
}

int SimulatedMidi::pendingDeliveries() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) queue.size() + inFlight;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidi::getInputs()
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : inputs)
        list.add (d);
    return list;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidi::getOutputs()
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : outputs)
        list.add (d.info);
    return list;
}

std::unique_ptr<zarn::device::MidiInputPort> SimulatedMidi::openInput (const juce::String& identifier,
                                                                       juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = std::find_if (inputs.begin(), inputs.end(), [&] (const auto& d) { return d.identifier == identifier; });
    if (identifier.isEmpty() || found == inputs.end())
        return {};

    auto gate = std::make_shared<zarn::device::MidiInputGate> (callback);
    auto port = std::make_unique<InputPort> (*this, *found, gate);
    // The port's address serves as a key for detach() and is not dereferenced; the gate is shared
    // with the port.
    openInputs.push_back ({ port.get(), identifier, std::move (gate) });
    return port;
}

std::unique_ptr<zarn::device::MidiOutputPort> SimulatedMidi::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = std::find_if (outputs.begin(), outputs.end(), [&] (const auto& d) { return d.info.identifier == identifier; });
    if (identifier.isEmpty() || found == outputs.end())
        return {};
    return std::make_unique<OutputPort> (found->info, found->receiver);
}

void SimulatedMidi::detach (const void* port)
{
    const std::lock_guard<std::mutex> guard (lock);
    std::erase_if (openInputs, [&] (const auto& l) { return l.port == port; });
}

void SimulatedMidi::announceChange()
{
    // Like a system notification: later, on the message thread.
    juce::WeakReference<SimulatedMidi> self (this);
    // The weak reference covers a provider destroyed before the message loop gets to this call.
    juce::MessageManager::callAsync ([self] {
        if (auto* p = self.get())
            p->devicesChanged();
    });
}

// Holds the lock except while waiting or calling back. After each wait it starts over, since the
// queue, the clock or `quitting` may have changed. Messages still queued at quitting are not
// delivered.
void SimulatedMidi::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! quitting)
    {
        if (queue.empty())
        {
            wake.wait (guard);
            continue;
        }

        const auto due = queue.begin()->first;
        if (manual && manualNow < due)
        {
            // No timeout here: the manual time changes through calls that notify.
            wake.wait (guard);
            continue;
        }
        if (! manual && Clock::now() < due)
        {
            // A message queued meanwhile may be due sooner: waiting for 100 ms, a new one due at
            // 20 ms wakes the thread, which then waits for that one.
            wake.wait_until (guard, due);
            continue;
        }

        auto delivery = std::move (queue.begin()->second);
        queue.erase (queue.begin());
        // Raised under the same lock as the erase, so pendingDeliveries() goes from 1 + 0 to 0 + 1
        // and reads zero only after the callbacks have returned.
        ++inFlight;

        // Receivers are chosen at delivery, not at sending, so a port opened in between hears the
        // message. The copies keep each gate alive if its port is destroyed during the calls.
        std::vector<std::shared_ptr<zarn::device::MidiInputGate>> gates;
        for (const auto& l : openInputs)
            if (l.identifier == delivery.identifier)
                gates.push_back (l.gate);

        // Delivered without the provider's lock, so a callback may use it;
        // each gate keeps a stopped port from hearing anything.
        guard.unlock();
        for (const auto& g : gates)
            g->handleIncomingMidiMessage (nullptr, delivery.message);
        guard.lock();
        --inFlight;
    }
}

} // namespace zarn::sim
