// MIDI mapping and learn against simulated controllers: learning a binding
// end to end, the route table of the host's input, bindings applied from
// named devices, the TB-03's knobs, and the mapping shared between instances.

#include "MessageSideHarness.h"
#include "state/AppFolders.h"
#include "support/Damage.h"
#include "support/Seed.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;

namespace zarn
{
// Follows a controller from a simulated device to a parameter or to the window. sendFrom() hands
// the message to the device's input, deliver() lets the input callback queue it, and
// drainControlChanges() takes the queue on this thread, where bindings are applied and learnt.
// Time comes from a clock the tests advance by hand, so a learn or a host gesture completes only
// when a test moves it and drains again. The later tests pass mappings between instances through
// the shared file, also when it is damaged or is a link. The printers here make failed comparisons
// of bindings readable.
void PrintTo (const MidiBinding& b, std::ostream* os)
{
    *os << "{" << b.channel << ", " << b.cc << ", " << b.target << ", " << b.name << ", " << b.port << ", " << b.portName << "}";
}
// GoogleTest finds PrintTo() through the namespace of its argument, so both overloads have to be
// in zarn. An empty map prints nothing at all.
void PrintTo (const MidiMap& m, std::ostream* os)
{
    for (const auto& b : m.bindings)
        PrintTo (b, os);
}
} // namespace zarn

namespace
{
// Channel 0 binds every channel. An empty port means that the binding names no device; with one,
// it answers to that device alone. A target starts with "param:" for a parameter or "ui:" for the
// window, and "=3" at its end sets a fixed value.
zarn::MidiBinding binding (int channel, int number, const juce::String& target, const juce::String& name = {}, const juce::String& port = {}, const juce::String& portName = {})
{
    return { channel, number, target, name, port, portName };
}

zarn::MidiMap mapOf (std::vector<zarn::MidiBinding> bindings)
{
    zarn::MidiMap m;
    m.bindings = std::move (bindings);
    return m;
}

// Keeps the window's calls in order of arrival. It is registered by pointer, so a test has to
// remove it before it goes out of scope.
struct ControlCalls final : P::MidiControlListener
{
    void midiControl (const juce::String& target, float value, bool pressed) override
    {
        calls.push_back ({ target, value, pressed });
    }

    struct Call
    {
        juce::String target;
        float value;
        bool pressed;
    };
    std::vector<Call> calls;
};

class Mapping : public MessageSideTest
{
protected:
    void SetUp() override
    {
        MessageSideTest::SetUp();
        // Both inputs exist before a test makes its processor, and every instance of the test
        // shares them through midi.
        knobs = midi->addInput ("Knobs", "knobs");
        pads = midi->addInput ("Pads", "pads");
    }

    /** The device sends, and the pump takes it. */
    void send (KelvaneAudioProcessor& p, const juce::String& device, const juce::MidiMessage& m)
    {
        midi->sendFrom (device, m);
        deliver();
        p.drainControlChanges();
    }

    juce::MidiDeviceInfo knobs, pads;
};

TEST_F (Mapping, LearnBindsTheControllerMovedAndTheBindingThenMovesTheParameter)
{
    const auto p = makeDriven();
    // The answer is an error text, empty when the input opened. Passing true counts the choice as
    // an edit of the mapping.
    EXPECT_EQ (p->chooseControllerInput (knobs, true), "");
    EXPECT_EQ (p->mappingEditCount, 1);

    p->startMidiLearn ("param:cutoff", "Cutoff");
    EXPECT_TRUE (PumpTestAccess::learnPaused (*p));
    EXPECT_EQ (p->getLearnTarget(), "param:cutoff");

    // The move waits 200 ms to see whether the input also plays notes.
    send (*p, "knobs", cc (1, 21, 10));
    EXPECT_TRUE (PumpTestAccess::learnCandidateHeld (*p));
    EXPECT_TRUE (p->getMidiMap().bindings.empty());
    EXPECT_EQ (p->getLastControlChange().source, "Knobs");

    // Exactly 200 ms is enough. Time passing does nothing by itself: the drain after it is what
    // turns the held move into a binding.
    clock.advance (200.0);
    p->drainControlChanges();
    // The binding takes the exact channel of the move and names no device, because Knobs is the
    // chosen controller input.
    EXPECT_EQ (p->getMidiMap(), mapOf ({ binding (1, 21, "param:cutoff", "Cutoff") }));
    EXPECT_EQ (p->getLearnTarget(), "");
    EXPECT_FALSE (PumpTestAccess::learnPaused (*p));
    EXPECT_EQ (p->mappingEditCount, 2);

    // Now the controller moves the parameter, with a gesture for the host
    // that ends once the controller rests for more than 250 ms.
    HostGestures host (*p, "cutoff");
    // The two ends of the controller give the two ends of the range: 127 is 12000 and 0 is 30.
    // Both moves fall into one gesture, hence one begin and two values.
    send (*p, "knobs", cc (1, 21, 127));
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
    send (*p, "knobs", cc (1, 21, 0));
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 30.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.values, 2);
    EXPECT_EQ (host.ends, 0);
    clock.advance (260.0);
    p->drainControlChanges();
    EXPECT_EQ (host.ends, 1);

    // Another channel of the same controller is not bound.
    send (*p, "knobs", cc (2, 21, 127));
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 30.0f);
}

TEST_F (Mapping, WhileLearningEveryInputIsHeardAndAnExtraInputBindsWithItsDevice)
{
    const auto keys = midi->addInput ("Keys", "keys");
    const auto p = makeDriven();
    p->chooseControllerInput (knobs, false);

    p->startMidiLearn ("ui:transport.play", "Play");
    EXPECT_TRUE (p->isExtraPortOpen ("pads"));
    EXPECT_TRUE (p->isExtraPortOpen ("keys"));
    // Knobs is already open as the controller input. Opening it as an extra input too would
    // deliver each of its messages twice.
    EXPECT_FALSE (p->isExtraPortOpen ("knobs"));

    send (*p, "pads", cc (3, 5, 100));
    clock.advance (200.0);
    p->drainControlChanges();
    EXPECT_EQ (p->getMidiMap(), mapOf ({ binding (3, 5, "ui:transport.play", "Play", "pads", "Pads") }));

    // After the learn only the input a binding names stays open.
    EXPECT_TRUE (p->isExtraPortOpen ("pads"));
    EXPECT_FALSE (p->isExtraPortOpen ("keys"));
    // The controller input comes first, then the extra inputs.
    const std::vector<P::PortStatus> ports { { "knobs", "Knobs", true }, { "pads", "Pads", true } };
    EXPECT_EQ (p->getMappingPorts(), ports);

    // A "ui:" target goes to the window, pressed when it rises through 64.
    ControlCalls window;
    p->addMidiControlListener (&window);
    // The 0 puts the controller below 64, so the 127 after it is a rise and counts as a press. It
    // is passed on as well, as a call that is not pressed.
    send (*p, "pads", cc (3, 5, 0));
    send (*p, "pads", cc (3, 5, 127));
    send (*p, "knobs", cc (3, 5, 127)); // the controller input is another device
    p->removeMidiControlListener (&window);
    ASSERT_EQ (window.calls.size(), 2u);
    EXPECT_FALSE (window.calls[0].pressed);
    EXPECT_EQ (window.calls[1].target, "ui:transport.play");
    EXPECT_FLOAT_EQ (window.calls[1].value, 1.0f);
    EXPECT_TRUE (window.calls[1].pressed);
    juce::ignoreUnused (keys);
}

TEST_F (Mapping, LearnIgnoresAnInputThatIsPlayingNotes)
{
    // No controller input is chosen, so Pads is heard only because learning opens the inputs, and
    // the binding learnt below has to name it.
    const auto p = makeDriven();
    p->startMidiLearn ("param:cutoff", "Cutoff");

    send (*p, "pads", noteOn (1, 60, 100));
    clock.advance (1000.0);
    send (*p, "pads", cc (1, 30, 64));
    EXPECT_TRUE (p->getLastControlChange().ignoredAsNotes);
    EXPECT_FALSE (PumpTestAccess::learnCandidateHeld (*p));

    // Two seconds after its last note the input counts as a controller.
    clock.advance (1100.0);
    // The note is now 2100 ms old, past the two seconds. At 1000 ms the same controller was
    // refused.
    send (*p, "pads", cc (1, 30, 70));
    EXPECT_FALSE (p->getLastControlChange().ignoredAsNotes);
    clock.advance (200.0);
    p->drainControlChanges();
    EXPECT_EQ (p->getMidiMap(), mapOf ({ binding (1, 30, "param:cutoff", "Cutoff", "pads", "Pads") }));

    // A note within 200 ms of the move drops it.
    p->startMidiLearn ("param:resonance", "Resonance");
    // Makes the earlier note far older than two seconds, so only the new note can be what drops
    // the move.
    clock.advance (3000.0);
    // Both messages wait in the queue before a single drain, controller first: the move is held
    // and then dropped within the same pass.
    midi->sendFrom ("pads", cc (1, 31, 64));
    midi->sendFrom ("pads", noteOn (1, 62, 90));
    deliver();
    p->drainControlChanges();
    EXPECT_FALSE (PumpTestAccess::learnCandidateHeld (*p));
    EXPECT_TRUE (p->getLastControlChange().ignoredAsNotes);
    clock.advance (300.0);
    p->drainControlChanges();
    EXPECT_EQ (p->getMidiMap().bindings.size(), 1u);
    // Dropping a move does not end the learn; it stays armed for the next controller until it is
    // cancelled.
    EXPECT_EQ (p->getLearnTarget(), "param:resonance");

    p->cancelMidiLearn();
    EXPECT_EQ (p->getLearnTarget(), "");
    EXPECT_FALSE (PumpTestAccess::learnPaused (*p));
}

TEST_F (Mapping, WithoutIgnoringNotesTheHostsControllerIsBoundAtOnceAndReplacesOlderBindings)
{
    writeSetting ("learnIgnoresNotes", false);
    const auto p = makeDriven();
    // Learning channel 2, controller 40 for cutoff has to remove both. The first goes because
    // channel 0 covers channel 2 and so holds the same controller, the second because it has the
    // same target.
    p->setMidiMap (mapOf ({ binding (0, 40, "param:resonance"), binding (2, 41, "param:cutoff") }), true);

    // Learning a target that has a binding replaces it; learning a
    // controller that drives another target takes it from that target.
    p->startMidiLearn ("param:cutoff", "Cutoff");
    PumpTestAccess::hostControl (*p, 2, 40, 64);
    // The clock is not advanced: with this setting off there is no hold of 200 ms.
    p->drainControlChanges();

    EXPECT_EQ (p->getMidiMap(), mapOf ({ binding (2, 40, "param:cutoff", "Cutoff") }));
    EXPECT_EQ (p->getLastControlChange().source, "DAW track");
}

TEST_F (Mapping, TheRouteTableGivesTheAudioThreadTheBindingsOfTheHostsInput)
{
    const auto p = makeDriven();
    p->setMidiMap (mapOf ({ binding (0, 7, "param:cutoff"),
                            binding (0, 20, "ui:transport.play"),
                            binding (2, 20, "param:cutoff"),
                            binding (0, 21, "param:tempo"),
                            binding (0, 22, "param:midiOut"),
                            binding (5, 23, "param:midiOutChannel=3"),
                            binding (0, 24, "param:resonance", "", "pads", "Pads"),
                            binding (0, 25, "param:noSuchThing") }),
                   true);

    const int cutoff = PumpTestAccess::routeIndexOf (*p, "cutoff");
    for (int channel = 1; channel <= 16; ++channel)
    {
        // A route is the parameter's index times 8 plus how the value is applied: 1 for cutoff, 2
        // for the tempo, 3 for the switch and 4 for a fixed value. Index 5 applied as 1 would be
        // 41. Where the audio thread has nothing to do the entry is -1.
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 7), cutoff * 8 + 1);
        // This holds on channel 2 as well, where a later binding names cutoff. With a route there,
        // one controller would move the parameter and act on the window.
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 20), -1); // the "ui:" binding decides
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 21), PumpTestAccess::routeIndexOf (*p, "tempo") * 8 + 2);
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 22), PumpTestAccess::routeIndexOf (*p, "midiOut") * 8 + 3);
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 23), channel == 5 ? PumpTestAccess::routeIndexOf (*p, "midiOutChannel") * 8 + 4 : -1);
        // A binding that names a device never applies to the host's input, and a target that
        // matches no parameter gets no route either.
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 24), -1);
        EXPECT_EQ (PumpTestAccess::route (*p, channel, 25), -1);
    }
    // A fixed value is kept normalised, so 3 is stored as its place between 0 and 1.
    EXPECT_FLOAT_EQ (PumpTestAccess::routeValue (*p, 5, 23), p->parameters.getParameter ("midiOutChannel")->convertTo0to1 (3.0f));

    // A host CC the route table applied only shows as the last CC seen.
    ControlCalls window;
    p->addMidiControlListener (&window);
    // The last argument marks the controller as already applied by the route table. It must not be
    // acted on again, so only the next one, controller 20, reaches the window.
    PumpTestAccess::hostControl (*p, 5, 7, 99, true);
    PumpTestAccess::hostControl (*p, 1, 20, 127);
    p->drainControlChanges();
    p->removeMidiControlListener (&window);
    ASSERT_EQ (window.calls.size(), 1u);
    EXPECT_EQ (window.calls[0].target, "ui:transport.play");
    EXPECT_EQ (p->getLastControlChange().cc, 20);

    // The same bindings again change nothing and tell nobody.
    Notices notices (*p);
    notices.settle();
    const auto edits = p->mappingEditCount;
    p->setMidiMap (p->getMidiMap(), true);
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (p->mappingEditCount, edits);
    EXPECT_EQ (notices.changes + notices.hostNotices, 0);
}

TEST_F (Mapping, TheHostsControllersMoveParametersInTheAudioCallbackExceptWhileLearning)
{
    const auto p = makeDriven();
    p->prepareToPlay (48000.0, 256);
    p->setMidiMap (mapOf ({ binding (0, 7, "param:cutoff", "Cutoff") }), true);
    HostGestures host (*p, "cutoff");

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer incoming;
    incoming.addEvent (cc (1, 7, 127), 10);
    p->processBlock (audio, incoming);
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
    // The audio callback sets the value without a word to the host. The gesture follows from the
    // drain on this thread.
    EXPECT_EQ (host.begins, 0);

    // The pump tells the host and records the controller as the last seen.
    p->drainControlChanges();
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.values, 1);
    EXPECT_EQ (p->getLastControlChange().source, "DAW track");
    EXPECT_EQ (p->getLastControlChange().cc, 7);

    // While learning the routes hold back, and the controller is learnt.
    p->startMidiLearn ("param:resonance", "Resonance");
    incoming.clear();
    // With its route in force this 0 would take cutoff down to 30. It stays at 12000 and the
    // controller goes to the learn instead.
    incoming.addEvent (cc (1, 7, 0), 0);
    p->processBlock (audio, incoming);
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
    p->drainControlChanges();
    clock.advance (200.0);
    p->drainControlChanges();
    // The learnt binding is for channel 1 only, yet it takes controller 7 away from the older
    // binding for every channel.
    EXPECT_EQ (p->getMidiMap(), mapOf ({ binding (1, 7, "param:resonance", "Resonance") }));
}

TEST_F (Mapping, ABoundControllerTogglesSwitchesSetsFixedValuesAndRoundsTheTempo)
{
    const auto p = makeDriven();
    p->setMidiMap (mapOf ({ binding (0, 1, "param:tempo"), binding (0, 2, "param:midiOut"), binding (0, 3, "param:midiOutChannel=3") }), true);

    p->handleControlChange (0, 1, 1, 64, false);
    const auto tempo = plain (*p, "tempo");
    auto* t = p->parameters.getParameter ("tempo");
    // 64 of 127 is about 0.504 of the range; that point in BPM is then rounded to a whole number.
    EXPECT_FLOAT_EQ (tempo, std::round (t->convertFrom0to1 (64.0f / 127.0f)));

    // Only a rise through 64 toggles; the very first 127 counts as one.
    std::vector<float> seen;
    // The switch starts on. The first 127 turns it off, the second is no rise, the 0 is a fall,
    // and the last 127 rises through 64 again and turns it on.
    for (int value : { 127, 127, 0, 127 })
    {
        p->handleControlChange (0, 1, 2, value, false);
        seen.push_back (plain (*p, "midiOut"));
    }
    EXPECT_EQ (seen, (std::vector<float> { 0.0f, 0.0f, 0.0f, 1.0f }));

    p->handleControlChange (0, 1, 3, 100, false);
    EXPECT_FLOAT_EQ (plain (*p, "midiOutChannel"), 3.0f);
    // Moved away from 3, so that a wrongly applied value would show. The 10 that follows is no
    // rise through 64 and leaves the 1 alone.
    p->setParameterFromEditor ("midiOutChannel", 1.0f);
    p->handleControlChange (0, 1, 3, 10, false);
    EXPECT_FLOAT_EQ (plain (*p, "midiOutChannel"), 1.0f);

    // Out-of-range channels and controllers are ignored.
    p->handleControlChange (0, 0, 1, 127, false);
    p->handleControlChange (0, 17, 1, 127, false);
    EXPECT_FLOAT_EQ (plain (*p, "tempo"), tempo);
}

TEST_F (Mapping, TheTb03KnobsMoveTheSynthEvenWhileLearning)
{
    midi->addInput ("TB-03", "tb03");
    const auto p = makeDriven();
    {
        // The session is guarded by sessionLock. The inner scope releases it before the ports are
        // opened.
        const juce::ScopedLock sl (p->sessionLock);
        p->session.tb03InputIdentifier = "tb03";
        p->session.tb03InputName = "TB-03";
    }
    p->openTb03Ports();
    ASSERT_TRUE (p->isTb03InputOpen());

    HostGestures host (*p, "cutoff");
    p->startMidiLearn ("param:decay", "Decay");
    // Controller 73 has no effect here. Only 74 moves cutoff, so the host sees a single gesture.
    midi->sendFrom ("tb03", cc (16, 73, 5));
    send (*p, "tb03", cc (16, 74, 127));

    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
    EXPECT_EQ (PumpTestAccess::knobReceived (*p, 0), 127);
    EXPECT_EQ (host.begins, 1);
    // A knob of the TB-03 is not recorded as the last controller seen, and the learn does not take
    // it: the target is still waiting and the map is still empty.
    EXPECT_EQ (p->getLastControlChange().time, 0u);
    EXPECT_EQ (p->getLearnTarget(), "param:decay");
    EXPECT_TRUE (p->getMidiMap().bindings.empty());
}

TEST_F (Mapping, BindingsOfNamedDevicesOpenTheirInputsOnce)
{
    const auto p = makeDriven();
    p->chooseControllerInput (knobs, false);
    p->setMidiMap (mapOf ({ binding (0, 10, "param:cutoff", "", "pads", "Pads"),
                            binding (0, 11, "param:resonance", "", "pads", "Pads"),
                            binding (0, 12, "param:decay", "", "knobs", "Knobs") }),
                   true);
    // Two bindings name Pads but share one extra input. The one for Knobs needs none, since the
    // controller input already listens to that device.
    EXPECT_EQ (PumpTestAccess::extraPorts (*p), 1);

    send (*p, "pads", cc (4, 11, 127));
    EXPECT_FLOAT_EQ (plain (*p, "resonance"), 1.0f);
    // 400 lies between what 127 and 0 give for decay, so it tells afterwards which of the two
    // arrived last.
    send (*p, "knobs", cc (1, 12, 127)); // heard through the controller input, which the binding names
    EXPECT_GT (plain (*p, "decay"), 400.0f);

    // The controller input takes over a device an extra input listened to,
    // and the next refresh leaves it to the controller input.
    p->chooseControllerInput (pads, true);
    EXPECT_EQ (PumpTestAccess::extraPorts (*p), 1); // now "knobs", which a binding names
    EXPECT_FALSE (p->isExtraPortOpen ("pads"));
    p->refreshControllerPorts();
    EXPECT_FALSE (p->isExtraPortOpen ("pads"));

    // A device plugged in again under another identifier is found by name;
    // its controllers count as the binding's device.
    midi->unplug ("knobs");
    midi->addInput ("Knobs", "knobs-2");
    watchPorts (*p);
    // The input is still looked up under the identifier the binding holds, although the device now
    // answers to "knobs-2".
    EXPECT_TRUE (p->isExtraPortOpen ("knobs"));
    // Extra inputs are numbered in the order they open, so the one before the next number is the
    // one just opened.
    const int number = PumpTestAccess::nextExtraPort (*p) - 1;
    EXPECT_EQ (PumpTestAccess::extraPortDevice (*p, number), (juce::MidiDeviceInfo { "Knobs", "knobs" }));
    send (*p, "knobs-2", cc (1, 12, 0));
    EXPECT_LT (plain (*p, "decay"), 400.0f);
}

TEST_F (Mapping, TheInputCallbacksQueueOnlyWhatTheyAreFor)
{
    midi->addInput ("TB-03", "tb03");
    midi->addInput ("Keys", "keys");
    const auto p = makeDriven();
    p->chooseControllerInput (knobs, false);
    // Controllers from Knobs now count on channel 3 only, while a note from any channel is still
    // queued, because learning has to know which inputs play notes.
    p->setControllerChannel (3);
    {
        const juce::ScopedLock sl (p->sessionLock);
        p->session.tb03InputIdentifier = "tb03";
    }
    p->openTb03Ports();
    EXPECT_EQ (p->chooseNotesInput ({ "Keys", "keys" }), "");

    // Two of the six are queued. Controller 120 and above are channel mode messages, controller 7
    // is on another channel, and a note-on with velocity 0 is a note-off. A real note-on is queued
    // under number 255, which no controller can have.
    for (const auto& m : { cc (3, 119, 1), cc (3, 120, 0), cc (4, 7, 1), noteOn (4, 60, 90), noteOn (3, 60, 0), juce::MidiMessage::noteOff (3, 60) })
        midi->sendFrom ("knobs", m);
    for (const auto& m : { cc (16, 74, 9), cc (16, 73, 9) })
        midi->sendFrom ("tb03", m);
    for (const auto& m : { juce::MidiMessage::noteOff (2, 64), juce::MidiMessage::programChange (1, 5) })
        midi->sendFrom ("keys", m);
    deliver();

    using E = std::tuple<int, int, int, int>;
    std::vector<E> queued;
    // Taking everything out also empties the queue for the overflow check at the end.
    while (PumpTestAccess::controlsWaiting (*p) > 0)
    {
        const auto e = PumpTestAccess::takeControl (*p);
        queued.emplace_back (e.source, e.channel, e.number, e.value);
    }
    // The order between devices is not what is tested, so both sides are compared sorted.
    std::sort (queued.begin(), queued.end());
    EXPECT_EQ (queued, (std::vector<E> { { 1, 3, 119, 1 }, { 1, 4, 255, 90 }, { P::CtrlEvent::tb03Source, 16, 74, 9 } }));

    ASSERT_EQ (PumpTestAccess::notesWaiting (*p), 1);
    // The status byte is 0x80 for a note-off plus the channel less one, so channel 2 gives 0x81.
    // The program change from the same device is not queued.
    EXPECT_EQ (PumpTestAccess::takeNote (*p), (std::array<std::uint8_t, 3> { 0x81, 64, 0 }));

    // A full queue keeps 511 events and drops the rest.
    for (int i = 0; i < 600; ++i)
        midi->sendFrom ("knobs", cc (3, 1, i % 128));
    deliver();
    EXPECT_EQ (PumpTestAccess::controlsWaiting (*p), 511);
}

TEST_F (Mapping, InputsThatDoNotOpenAreReportedAndLeftUnchosen)
{
    const auto p = makeDriven();
    // A working choice first: the failure below has to clear it, not fall back to it, and still
    // counts as an edit.
    p->chooseControllerInput (knobs, false);
    const auto edits = p->mappingEditCount;

    EXPECT_EQ (p->chooseControllerInput ({ "Ghost", "ghost" }, true), "Controller input could not be opened: Ghost (ghost)");
    EXPECT_EQ (p->getControllerInput(), juce::MidiDeviceInfo());
    EXPECT_FALSE (p->isControllerInputOpen());
    EXPECT_EQ (p->mappingEditCount, edits + 1);

    EXPECT_EQ (p->chooseNotesInput ({ "Ghost", "ghost" }), "Notes input could not be opened: Ghost (ghost)");

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    const auto hosted = makeDriven (P::Deliverable::plugin);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Pads exists and would open, so the refusal comes from being hosted and not from a missing
    // device.
    EXPECT_EQ (hosted->chooseNotesInput (pads), "Notes input not opened in a DAW: Pads");
    EXPECT_FALSE (hosted->isNotesInputOpen());
}

//==============================================================================
// The shared mapping

TEST_F (Mapping, AMappingSharedWithEveryInstanceReachesTheOthersAndNewOnes)
{
    const auto a = makeDriven();
    const auto b = makeDriven();
    Notices bNotices (*b);
    bNotices.settle();

    const auto map = mapOf ({ binding (0, 7, "param:cutoff"), binding (2, 8, "ui:transport.play", "", "pads", "Pads") });
    a->setMidiMap (map, true);
    a->chooseControllerInput (knobs, true);
    a->setControllerChannel (5);
    a->shareMappingSetup (true);
    // The other instance takes the mapping over on the message thread, so nothing may be checked
    // before this.
    settle();

    EXPECT_EQ (b->getMidiMap(), map);
    EXPECT_EQ (b->getControllerInput(), knobs);
    EXPECT_TRUE (b->isControllerInputOpen());
    EXPECT_TRUE (b->isExtraPortOpen ("pads"));
    EXPECT_EQ (b->getMappingSetup().channel, 5);
    // Taking over a shared mapping is not an edit by the receiver, although its listeners are
    // told.
    EXPECT_EQ (b->mappingEditCount, 0);
    EXPECT_GT (bNotices.changes, 0);
    // The map and the controller input count as edits; setting the channel and sharing do not.
    EXPECT_EQ (a->mappingEditCount, 2);

    // The file carries it to instances made later.
    const auto c = makeDriven();
    EXPECT_EQ (c->getMidiMap(), map);
    EXPECT_EQ (c->getMappingSetup().channel, 5);
    // The map is there as soon as the instance is made, but its inputs open only once the pump has
    // run.
    settle();
    EXPECT_TRUE (c->isControllerInputOpen());

    // Shared with new instances only, the open ones keep their own.
    a->setMidiMap ({}, true);
    a->shareMappingSetup (false);
    settle();
    EXPECT_EQ (b->getMidiMap(), map);
    // The new instance reads the empty map from the file, which shows that sharing with new
    // instances only still writes it.
    EXPECT_TRUE (makeDriven()->getMidiMap().bindings.empty());
}

TEST_F (Mapping, TheSharedMappingTextIsReadStrictly)
{
    const auto withChannel = [] (const juce::String& channel)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MappingSetup port=\"k\" portName=\"K\"" + channel
               + "><MidiMap><Map channel=\"1\" cc=\"7\" target=\"param:cutoff\" name=\"Cutoff\"/></MidiMap></MappingSetup>";
    };

    // A channel outside 0 to 16 is clamped, so 20 becomes 16 and -3 becomes 0, and a missing one
    // reads as 0. A binding's own channel is not clamped: 30 there refuses the whole text.
    EXPECT_EQ (P::MappingSetup::fromXmlString (withChannel (" channel=\"20\""))->channel, 16);
    EXPECT_EQ (P::MappingSetup::fromXmlString (withChannel (" channel=\"-3\""))->channel, 0);
    const auto read = P::MappingSetup::fromXmlString (withChannel (""));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->channel, 0);
    EXPECT_EQ (read->port, "k");
    EXPECT_EQ (read->portName, "K");
    EXPECT_EQ (read->bindings, mapOf ({ binding (1, 7, "param:cutoff", "Cutoff") }).bindings);

    LogLines log;
    for (const juce::String& refused : { juce::String(),
                                         juce::String ("not xml <"),
                                         juce::String ("<Scales/>"),
                                         juce::String ("<MappingSetup port=\"\"/>"),
                                         juce::String ("<MappingSetup><MidiMap><Map channel=\"30\" cc=\"1\" target=\"param:cutoff\"/></MidiMap></MappingSetup>") })
        EXPECT_FALSE (P::MappingSetup::fromXmlString (refused).has_value()) << refused;
    // Five texts are refused but only two refusals are logged.
    EXPECT_EQ (log.count ("Shared MIDI mapping not used: "), 2);

    // What is written reads back, with CR LF line ends.
    P::MappingSetup setup { mapOf ({ binding (3, 9, "ui:transport.play", "Play", "pads", "Pads") }).bindings, "Knobs", "knobs", 4 };
    const auto text = setup.toXmlString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ (P::MappingSetup::fromXmlString (text), setup);
}

TEST_F (Mapping, ASharedMappingFileWhoseTextIsNotUtf8IsIgnoredLikeAnyBrokenFile)
{
    // Bytes that are not UTF-8 anywhere in the file, which the framework's
    // text decoding would read as Windows-1252 letters. The seed is printed;
    // KELVANE_MAPPING_SEED runs another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_MAPPING_SEED", 20260416u);
    juce::Random random ((juce::int64) seed);

    const P::MappingSetup setup { mapOf ({ binding (0, 71, "param:resonance", juce::String::fromUTF8 ("R\xc3\xa9s")) }).bindings, "Knobs", "knobs", 2 };
    const auto text = setup.toXmlString().toStdString();
    // Each entry stays invalid wherever it is inserted, even between the two bytes of the accented
    // letter in the name.
    const char* notUtf8[] = { "\xff", "\xfe", "\xc0\x80", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80" };

    const auto file = settingsFile().getSiblingFile ("Shared MIDI mapping.xml");
    for (int i = 0; i < 200; ++i)
    {
        auto bytes = text;
        // The first round is never broken and about half of the others are, so a reader that
        // refused everything would fail at once.
        const bool broken = i > 0 && random.nextBool();
        if (broken)
            bytes.insert ((size_t) random.nextInt ((int) bytes.size()), notUtf8[random.nextInt ((int) std::size (notUtf8))]);
        SCOPED_TRACE (bytes);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto read = P::MappingSetup::fromXmlFile (file);
        EXPECT_EQ (read.has_value(), ! broken);
        if (read.has_value())
        {
            EXPECT_EQ (*read, setup);
        }
    }

    // A new instance keeps its own mapping.
    const std::string fixture = "<MappingSetup><MidiMap><Map channel=\"0\" cc=\"71\" target=\"param:resonance\" name=\"\xff\xfe\xc0Res\"/></MidiMap></MappingSetup>";
    ASSERT_TRUE (file.replaceWithData (fixture.data(), fixture.size()));
    EXPECT_TRUE (makeDriven()->getMidiMap().bindings.empty());
    // The same place with the intact text: the new instance takes it, so the empty map before came
    // from the bytes and not from the path.
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    EXPECT_EQ (makeDriven()->getMidiMap().bindings, setup.bindings);
}
} // namespace

TEST_F (Mapping, ASharedMappingThatDoesNotReadIsKeptBesideTheOneSharedInItsPlaceByteForByte)
{
    // The shared mapping damaged in many ways, found by a new instance or
    // damaged under an instance that then shares its own: whatever does not
    // read is moved aside under a name that says so before another mapping
    // is written in its place, and the user is told where. The seed is
    // printed; KELVANE_DAMAGE_SEED runs another.
    (void) zarn::folders::takeKeptFiles();
    const auto seed = zarn::test::campaignSeed ("KELVANE_DAMAGE_SEED", 20260505u);
    juce::Random random ((juce::int64) seed);

    const P::MappingSetup setup { mapOf ({ binding (0, 71, "param:resonance", "Res") }).bindings, "Knobs", "knobs", 2 };
    const auto good = setup.toXmlString().toStdString();
    const auto file = settingsFile().getSiblingFile ("Shared MIDI mapping.xml");
    const auto folder = file.getParentDirectory();
    // Lists the folder anew at each call, since the name of a file moved aside has a part that
    // varies.
    const auto asideFiles = [&folder]
    { return folder.findChildFiles (juce::File::findFiles, false, "Shared MIDI mapping (not read *).xml"); };

    int kept = 0, read = 0;
    for (int i = 0; i < 160; ++i)
    {
        auto bytes = good;
        const auto at = (size_t) random.nextInt ((int) bytes.size());
        // The kinds take turns: first those that damage() makes, then another root element, then a
        // binding out of range, then the text as shared. In 160 rounds each of the eight turns
        // comes up 20 times.
        const int kind = i % 8;
        using zarn::test::damageKinds;
        if (kind < damageKinds)
            zarn::test::damage (bytes, (zarn::test::Damage) kind, at, random);
        else if (kind == damageKinds)
            bytes.replace (bytes.find ("<MappingSetup"), 13, "<MappingSet"); // another root
        else if (kind == damageKinds + 1)
            bytes.replace (bytes.find ("channel=\"0\""), 11, "channel=\"30\""); // a binding out of range
        // else as shared: read, and left where it is
        for (const auto& f : asideFiles())
            ASSERT_TRUE (f.deleteFile());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const bool atStart = i % 2 == 0;
        SCOPED_TRACE ("damage " + std::to_string (kind) + " at " + std::to_string (at) + (atStart ? ", a new instance" : ", a share"));

        // Found by a new instance, or damaged under one that then shares.
        bool didRead = false;
        if (atStart)
        {
            // The constructor meets the damaged file. What it then shares may be an empty mapping,
            // which still has to read back below.
            const auto instance = makeDriven();
            didRead = ! instance->getMidiMap().bindings.empty();
            instance->shareMappingSetup (false);
        }
        else
        {
            // Removed first, so that the constructor finds nothing and the file turns bad only
            // under a living instance. That instance has never read it, so whether it reads is
            // asked of the file directly.
            ASSERT_TRUE (file.deleteFile());
            const auto instance = makeDriven();
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            didRead = P::MappingSetup::fromXmlFile (file).has_value();
            instance->setMidiMap (mapOf (setup.bindings), true);
            instance->shareMappingSetup (false);
        }
        ASSERT_TRUE (P::MappingSetup::fromXmlFile (file).has_value()) << "the shared mapping is in its place";

        const auto aside = asideFiles();
        // Hands over the notes and clears them, so each round sees only its own. It is called in
        // the rounds that still read as well, where the list must be empty.
        const auto lines = zarn::folders::takeKeptFiles();
        if (didRead)
        {
            ++read;
            EXPECT_TRUE (aside.isEmpty());
            EXPECT_TRUE (lines.isEmpty());
            EXPECT_TRUE (kind == (int) zarn::test::Damage::cutShort || kind == (int) zarn::test::Damage::byteChanged || kind == damageKinds + 2)
                << "only the file as shared, a changed byte, or a cut in the last line end, still reads";
            continue;
        }

        ++kept;
        ASSERT_EQ (aside.size(), 1);
        juce::MemoryBlock asideBytes;
        ASSERT_TRUE (aside[0].loadFileAsData (asideBytes));
        // Compared as raw bytes, because reading damaged text and writing it again could already
        // have changed it.
        EXPECT_EQ (asideBytes, juce::MemoryBlock (bytes.data(), bytes.size())) << "kept byte for byte";
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].startsWith ("Kelvane could not read the shared MIDI mapping " + file.getFullPathName() + " (")) << lines[0];
        EXPECT_TRUE (lines[0].endsWith ("The file is kept as it was: " + aside[0].getFullPathName())) << lines[0];
    }
    std::cout << kept << " damaged shared mappings kept beside the one shared in their place, " << read << " still read\n";
    // These bounds keep the test from passing without testing anything. The 20 intact rounds alone
    // meet the second, and more than 90 of the other 140 must have been unreadable.
    EXPECT_GT (kept, 90);
    EXPECT_GE (read, 20);
}

TEST_F (Mapping, ASharedMappingFileThatIsALinkStaysALinkWithItsModeWhenAMappingIsShared)
{
    const auto file = settingsFile().getSiblingFile ("Shared MIDI mapping.xml");
    const auto real = zarn::folders::support().getChildFile ("elsewhere").getChildFile ("mapping.xml");
    ASSERT_TRUE (real.getParentDirectory().createDirectory().wasOk());
    const P::MappingSetup first { mapOf ({ binding (0, 71, "param:resonance", "Res") }).bindings, {}, {}, 0 };
    ASSERT_TRUE (real.replaceWithText (first.toXmlString()));
    // Readable by the owner alone, which is stricter than the mode a newly created file usually
    // gets, so a file written in its place would show.
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    // Makes the settings path a link to the real file. The real file is in a folder of its own
    // below the support folder, so TearDown() removes it too.
    ASSERT_TRUE (real.createSymbolicLink (file, true));

    const auto instance = makeDriven();
    EXPECT_EQ (instance->getMidiMap().bindings, first.bindings);
    instance->setMidiMap (mapOf ({ binding (0, 74, "param:cutoff", "Cutoff") }), true);
    instance->shareMappingSetup (false);

    // Renaming a finished temporary file over this path would replace the link with a plain file
    // and leave the real one with the old mapping. This check and the next catch both halves of
    // that.
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (P::MappingSetup::fromXmlFile (real)->bindings, instance->getMidiMap().bindings) << "the file linked to holds the share";
    struct stat info = {};
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type and keeps the permission bits with the set-id and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}
