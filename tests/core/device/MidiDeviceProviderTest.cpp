/*
 * Checks how MIDI ports are found, opened and lost, mostly against a simulated set of ports so
 * that no hardware is needed. A message sent from a simulated input passes through an opened and
 * started port to a Collector, which counts note-ons and notes the thread they came on. Messages
 * sent to a simulated output go to a receiver given when the port was added. Because input arrives
 * on another thread, the tests pump until a count or the pending deliveries reach the expected
 * value before they check.
 */
#include "core/device/JuceMidiDeviceProvider.h"
#include "core/device/MidiDeviceProvider.h"
#include "support/Pump.h"
#include "support/SimulatedMidi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zarn::device;
using zarn::sim::pumpUntil;
using zarn::sim::SimulatedMidi;

namespace
{
struct Case
{
    const char* what;
    juce::String identifier, name;
    // Compared with the identifier and not the name, because two ports in the list share one name.
    juce::String expected; // identifier of the port found, empty for none
};

class Collector final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        // Stored before the count goes up, so a test that has seen the new count also reads the
        // flag that belongs to that delivery.
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        if (m.isNoteOn())
            notes.fetch_add (1);
    }

    std::atomic<int> notes { 0 };
    // Starts as true, so an expectation of false can hold only after a message has really come in
    // on another thread.
    std::atomic<bool> onMessageThread { true };
};

struct CountingListener final : public MidiDeviceProvider::Listener
{
    void midiDevicesChanged() override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (MidiPorts, ASavedPortIsFoundByIdentifierThenByName)
{
    // As after the unit was plugged in again: same name, new number.
    juce::Array<juce::MidiDeviceInfo> ports;
    ports.add ({ "TD-3-MO MIDI 1", "24:0" });
    ports.add ({ "Other", "28:0" });
    // The name occurs at 24:0 and again here. A saved "32:0" must pick this entry, while an
    // unknown "20:0" falls back to the name and stops at the first match, 24:0.
    ports.add ({ "TD-3-MO MIDI 1", "32:0" });
    const Case cases[] = {
        { "identifier present", "32:0", "TD-3-MO MIDI 1", "32:0" },
        { "identifier wins over a name of another port", "28:0", "TD-3-MO MIDI 1", "28:0" },
        { "renumbered: first port of that name", "20:0", "TD-3-MO MIDI 1", "24:0" },
        { "neither present", "20:0", "TB-03", "" },
        { "nothing saved", "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto found = findPort (ports, c.identifier, c.name);
        // A search without a result becomes an empty string, so the cases that expect no port go
        // through the same comparison.
        EXPECT_EQ (found.has_value() ? found->identifier : juce::String(), c.expected) << c.what;
    }
}

TEST (MidiPorts, SimulatedInputDeliversOnItsOwnThreadOnlyWhileStarted)
{
    SimulatedMidi midi;
    midi.addInput ("Keys", "k1");
    Collector collector;
    auto port = midi.openInput ("k1", collector);
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (port->getDeviceInfo().name, "Keys");

    midi.sendFrom ("k1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (pumpUntil ([&] { return midi.pendingDeliveries() == 0; }));
    // The extra spell gives a wrongly delivered note time to show up. Without it a count of zero
    // could merely mean that the check came too early.
    zarn::sim::pumpSpell (20);
    EXPECT_EQ (collector.notes.load(), 0) << "not started yet";

    port->start();
    midi.sendFrom ("k1", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    ASSERT_TRUE (pumpUntil ([&] { return collector.notes.load() == 1; }));
    EXPECT_FALSE (collector.onMessageThread.load());

    port->stop();
    midi.sendFrom ("k1", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    ASSERT_TRUE (pumpUntil ([&] { return midi.pendingDeliveries() == 0; }));
    zarn::sim::pumpSpell (30);
    // Still 1: note 61 was counted while the port ran, and note 62 was sent after the stop.
    EXPECT_EQ (collector.notes.load(), 1);
}

TEST (MidiPorts, AnUnpluggedDeviceLeavesTheListsAndItsOpenPortsGoQuiet)
{
    SimulatedMidi midi;
    int heard = 0;
    midi.addInput ("Unit", "u");
    midi.addOutput ("Unit", "u", [&] (const juce::MidiMessage&) { ++heard; });
    CountingListener listener;
    midi.addListener (&listener);

    // Declared before the ports, so it is destroyed after them and outlives the input port that
    // calls it.
    Collector collector;
    auto in = midi.openInput ("u", collector);
    auto out = midi.openOutput ("u");
    ASSERT_TRUE (in != nullptr && out != nullptr);
    in->start();
    out->sendMessageNow (juce::MidiMessage::midiClock());
    // Checked without pumping, so the receiver has to run inside sendMessageNow.
    EXPECT_EQ (heard, 1);

    midi.unplug ("u");
    EXPECT_TRUE (pumpUntil ([&] { return listener.changes > 0; }));
    EXPECT_TRUE (midi.getInputs().isEmpty());
    EXPECT_TRUE (midi.getOutputs().isEmpty());
    // The port object is still held after the unplugging. Sending through it must do no harm and
    // must not reach the receiver.
    out->sendMessageNow (juce::MidiMessage::midiClock());
    EXPECT_EQ (heard, 1);
    midi.sendFrom ("u", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    ASSERT_TRUE (pumpUntil ([&] { return midi.pendingDeliveries() == 0; }));
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (collector.notes.load(), 0);
    // Ports already open go quiet, but a new attempt to open the same identifier has to fail with
    // null.
    EXPECT_EQ (midi.openInput ("u", collector), nullptr);
    EXPECT_EQ (midi.openOutput ("u"), nullptr);

    midi.removeListener (&listener);
}

TEST (MidiPorts, TheSystemProviderRefusesPortsThatDoNotExist)
{
    auto provider = defaultMidiDeviceProvider();
    // The first pointer is still held during the second call, which is the condition for getting
    // the same provider back.
    EXPECT_EQ (provider, defaultMidiDeviceProvider()) << "one per process while held";

    // The tests see no port of the machine, so a unit plugged in is never
    // reached, whatever a test (or the application it starts) opens.
    EXPECT_TRUE (provider->getInputs().isEmpty());
    EXPECT_TRUE (provider->getOutputs().isEmpty());
    Collector collector;
    EXPECT_EQ (provider->openInput ("no such port", collector), nullptr);
    EXPECT_EQ (provider->openOutput ("no such port"), nullptr);
    // An empty identifier must not be taken as a request for some default port.
    EXPECT_EQ (provider->openOutput (""), nullptr);

    // Listening starts and ends the polling without complaint.
    CountingListener listener;
    provider->addListener (&listener);
    provider->removeListener (&listener);
}
