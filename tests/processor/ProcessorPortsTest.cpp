// The unit's ports and the clock against simulated devices: devices that go
// away and come back, the machine routes and clock targets, finding the
// TD-3-MO by name, and the ports a saved session names opened again.

#include "MessageSideHarness.h"

#include "support/SimulatedTd3.h"

#include <mutex>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;
using Target = zarn::SessionState::ClockTarget;

namespace
{
/** What an output device heard, from whichever thread sent it. */
struct Heard
{
    // The returned callback captures this object by pointer, so a Heard must stay alive and in
    // place for as long as its device may still be sent to. The tests declare it before the
    // processor, which is therefore destroyed first.
    zarn::sim::SimulatedMidi::Receiver receiver()
    {
        return [this] (const juce::MidiMessage& m)
        {
            const std::scoped_lock sl (lock);
            messages.push_back (m);
        };
    }

    // Takes the lock itself, so a test can poll it while a sender is still adding messages. The
    // mutex is not recursive, so a caller that already holds the lock must read messages directly.
    int size()
    {
        const std::scoped_lock sl (lock);
        return (int) messages.size();
    }

    std::mutex lock;
    std::vector<juce::MidiMessage> messages;
};

class Ports : public MessageSideTest
{
protected:
    // Writes the choice into the session and opens nothing; openTb03Ports() has to follow. The
    // identifiers and names must match the ones plugTb03() registers.
    void useTb03 (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        p.session.tb03InputIdentifier = p.session.tb03OutputIdentifier = "tb03";
        p.session.tb03InputName = p.session.tb03OutputName = "TB-03";
    }

    // Both directions share the identifier "tb03", so one unplug ("tb03") takes both away. Calling
    // this again after an unplug brings the same device back.
    void plugTb03()
    {
        midi->addInput ("TB-03", "tb03");
        midi->addOutput ("TB-03", "tb03", tb03Heard.receiver());
    }

    Heard tb03Heard;
};

TEST_F (Ports, ThePortWatchNoticesTheTb03GoingAndComingBack)
{
    plugTb03();
    const auto p = makeDriven();
    useTb03 (*p);
    p->openTb03Ports();
    p->drainControlChanges(); // the first run looks at the ports at once
    ASSERT_TRUE (p->isTb03InputOpen());
    ASSERT_TRUE (p->tb03Sender.isOpen());

    LogLines log;
    midi->unplug ("tb03");
    // The look in the first drain starts the interval. At 2900 ms the loss must still go unseen,
    // and the further 100 ms makes 3000 ms, when the next look is due.
    clock.advance (2900.0);
    p->drainControlChanges();
    EXPECT_TRUE (p->isTb03InputOpen()); // not looked at yet

    clock.advance (100.0);
    p->drainControlChanges();
    EXPECT_FALSE (p->isTb03InputOpen());
    EXPECT_FALSE (p->tb03Sender.isOpen());
    EXPECT_TRUE (log.contains ("TB-03 midi in: \"TB-03\" went away; kept"));
    EXPECT_TRUE (log.contains ("TB-03 midi out: \"TB-03\" went away; kept"));
    // Losing the device must not clear the saved choice, because the watch needs it to recognise
    // the device when it returns.
    EXPECT_EQ (p->session.tb03OutputIdentifier, "tb03");

    plugTb03();
    watchPorts (*p);
    EXPECT_TRUE (p->isTb03InputOpen());
    EXPECT_TRUE (p->tb03Sender.isOpen());
    EXPECT_TRUE (log.contains ("TB-03 midi in: \"TB-03\" (its knobs move Kelvane's)"));

    // The knobs work again.
    midi->sendFrom ("tb03", cc (1, 71, 127));
    // A message from a simulated device has to be delivered first and then drained before the
    // parameter shows it. Controller 71 at 127, the highest value, puts resonance at 1.0.
    deliver();
    p->drainControlChanges();
    EXPECT_FLOAT_EQ (plain (*p, "resonance"), 1.0f);
}

TEST_F (Ports, AClockOutputThatComesBackGetsTheClockAgainAndControllerInputsReopen)
{
    Heard clockHeard;
    midi->addOutput ("Clock box", "box", clockHeard.receiver());
    midi->addInput ("Knobs", "knobs");
    const auto p = makeDriven();
    p->chooseControllerInput ({ "Knobs", "knobs" }, true);
    p->setMidiMap ({ { { 0, 7, "param:cutoff", "Cutoff", {}, {} } } }, true);

    LogLines log;
    p->setClockTargets ({ { "@td3", "TD-3-MO midi out" }, { "box", "Clock box" } });
    EXPECT_TRUE (log.contains ("MIDI clock to: TD-3-MO midi out, Clock box"));
    // The target "@td3" stands for the unit's output and is not a port the clock sender opens, so
    // the sender lists the box alone although the log names both.
    EXPECT_EQ (p->clockSender.outputStates(), (std::vector<zarn::device::ClockSender::OutputState> { { "box", "Clock box", true } }));
    // This gets the first, immediate look at the ports done while both devices are still present,
    // so what is logged later comes from the unplugging.
    p->drainControlChanges();

    midi->unplug ("box");
    midi->unplug ("knobs");
    watchPorts (*p);
    // The lost output keeps its entry with open set to false, which is why front() is still valid
    // here.
    EXPECT_FALSE (p->clockSender.outputStates().front().open);
    EXPECT_FALSE (p->isControllerInputOpen());
    EXPECT_TRUE (log.contains ("MIDI clock: \"Clock box\" went away; kept, and sent to again when it is back"));
    EXPECT_EQ (p->getControllerInput().identifier, "knobs");

    midi->addOutput ("Clock box", "box", clockHeard.receiver());
    midi->addInput ("Knobs", "knobs");
    watchPorts (*p);
    EXPECT_TRUE (p->clockSender.outputStates().front().open);
    EXPECT_TRUE (log.contains ("MIDI clock: \"Clock box\" is back"));
    EXPECT_TRUE (p->isControllerInputOpen());

    // The clock reaches the output again without the user choosing it.
    p->transportSnapshot.publish ({ true, 0.0, 120.0, clock.nowMs() });
    // The snapshot says the transport plays at position 0.0, a bar line, at the clock's present
    // time, so a single pass already has something to send. Running the pass by hand keeps the
    // result independent of thread timing.
    p->clockSender.runOnePass();
    EXPECT_GT (clockHeard.size(), 0);

    midi->sendFrom ("knobs", cc (1, 7, 127));
    deliver();
    p->drainControlChanges();
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
}

TEST_F (Ports, ClockTargetsAreFilteredSoThatNoOutputGetsTheClockTwice)
{
    zarn::sim::SimulatedTd3 unit (*midi);
    midi->addOutput ("TB-03", "tb03", {});

    // One row: the saved targets and the session's TB-03 output identifier go in; the route status
    // and the log line come out. The expected line includes its line ending, so a surplus target
    // after the last expected name would make the match fail.
    struct Case
    {
        std::vector<Target> targets;
        juce::String tb03Output;
        juce::String key;
        juce::String line;
    };
    // Row one drops "@tb03" because the TB-03 output is set to "td3", the port "@td3" already
    // uses. Rows two and three drop a port listed by identifier beside the "@" name that leads to
    // it. An empty list logs "nothing", and an absent device stays in the status key while the log
    // says it is waited for.
    const Case cases[] = {
        { { { "@td3", "TD-3-MO midi out" }, { "@tb03", "TB-03 midi out" } }, "td3", "@td3\n", "MIDI clock to: TD-3-MO midi out\r\n" },
        { { { "@td3", "TD-3-MO midi out" }, { "td3", "TD-3-MO" } }, "", "@td3\n", "MIDI clock to: TD-3-MO midi out\r\n" },
        { { { "@tb03", "TB-03 midi out" }, { "tb03", "TB-03" } }, "tb03", "@tb03\n", "MIDI clock to: TB-03 midi out\r\n" },
        { {}, "", "", "MIDI clock to: nothing\r\n" },
        { { { "ghost", "Ghost" } }, "", "ghost\n", "MIDI clock to: nothing; waiting for Ghost\r\n" },
    };

    for (const auto& c : cases)
    {
        const auto p = makeDriven();
        // "@td3" and "td3" are the same destination only while the unit link's output is this
        // port, so it is opened before the routes are worked out.
        ASSERT_TRUE (p->unitConnection.openOutput (unit.output()));
        {
            const juce::ScopedLock sl (p->sessionLock);
            // The list goes straight into the session, past setClockTargets(), so that
            // applyMachineRoutes() alone has to filter it, as with a restored state.
            p->session.clockTargets = c.targets;
            p->session.tb03OutputIdentifier = c.tb03Output;
        }

        LogLines log;
        p->applyMachineRoutes();
        // The second call meets unchanged routes and must stay silent; the count of one below
        // depends on it.
        p->applyMachineRoutes();
        EXPECT_EQ (p->getMachineRouteStatus(), c.key) << c.line;
        EXPECT_EQ (log.count ("MIDI clock to: "), 1) << c.line;
        EXPECT_TRUE (log.contains (c.line)) << c.line;

        // The same list set again changes nothing.
        p->setClockTargets (c.targets);
        EXPECT_EQ (log.count ("MIDI clock to: "), 1);
    }
}

TEST_F (Ports, ATargetListedTwiceOpensOnceAndHearsOneClockPerTick)
{
    // A state from a host may name a target twice: it counts once, so that
    // the device does not hear the clock at double tempo. A device listed
    // once beside it hears the same ticks.
    Heard synth, probe;
    midi->addOutput ("Synth", "synth", synth.receiver());
    midi->addOutput ("Probe", "probe", probe.receiver());
    const auto p = makeDriven();
    {
        const juce::ScopedLock sl (p->sessionLock);
        // "@td3" and "synth" each appear twice. The first appearance decides the position, so the
        // result is "@td3", "synth", "probe".
        p->session.clockTargets = { { "@td3", "TD-3-MO midi out" }, { "synth", "Synth" }, { "probe", "Probe" }, { "synth", "Synth" }, { "@td3", "TD-3-MO midi out" } };
    }
    LogLines log;
    p->applyMachineRoutes();
    EXPECT_EQ (p->clockSender.outputStates(),
               (std::vector<zarn::device::ClockSender::OutputState> { { "synth", "Synth", true }, { "probe", "Probe", true } }));
    EXPECT_EQ (p->getMachineRouteStatus(), "@td3\nsynth\nprobe\n");
    EXPECT_TRUE (log.contains ("MIDI clock to: TD-3-MO midi out, Synth, Probe\r\n"));

    // Three seconds of playing, published as the audio callback does: the
    // clock starts on a bar line within two, however slow the machine.
    const auto start = clock.nowMs();
    // Sixty passes of 50 ms make 3000 ms, which at 120 beats per minute is six beats. A bar of
    // four beats lasts 2000 ms, so a bar line after the start falls inside the run.
    for (int pass = 0; pass < 60; ++pass)
    {
        const auto now = clock.nowMs();
        // Position is in beats: 50 ms after the start gives 50 * 120 / 60000 = 0.1. The snapshot
        // is published before the pass and the clock moves after it, so position and time agree
        // while the pass runs.
        p->transportSnapshot.publish ({ true, (now - start) * 120.0 / 60000.0, 120.0, now });
        p->clockSender.runOnePass();
        clock.advance (50.0);
    }
    // Counts 0xF8, the MIDI timing clock byte, and leaves out other messages such as a start. It
    // holds the lock for the whole walk, since an append could move the vector's storage.
    const auto ticks = [] (Heard& heard)
    {
        const std::scoped_lock sl (heard.lock);
        return std::count_if (heard.messages.begin(), heard.messages.end(), [] (const juce::MidiMessage& m) { return m.getRawData()[0] == 0xF8; });
    };
    // Without this check, two silent outputs would pass the comparison below. The probe, listed
    // once, gives the reference count; a synth opened twice would hear about double.
    EXPECT_GT (ticks (probe), 0);
    EXPECT_EQ (ticks (synth), ticks (probe));
}

TEST_F (Ports, MachineRoutesFollowTheSessionAndTheDelayReachesEverySender)
{
    Heard unitHeard;
    midi->addOutput ("TD-3-MO", "td3", unitHeard.receiver());
    const auto p = makeDriven();
    ASSERT_TRUE (p->unitConnection.openOutput ({ "TD-3-MO", "td3" }));
    {
        const juce::ScopedLock sl (p->sessionLock);
        // The two switches are independent: the first turns on the TD-3-MO note route, while the
        // second turns on the TB-03 knob mirror and leaves the TB-03 note route off.
        p->session.sendToTd3 = true;
        p->session.tb03Controller = true;
    }
    p->applyMachineRoutes();
    EXPECT_TRUE (p->td3NoteRoute.load());
    EXPECT_FALSE (p->tb03NoteRoute.load());
    EXPECT_TRUE (p->tb03KnobMirror.load());
    // exchange() reads the resend request and clears it, as its consumer would. A flag found set
    // after the second call could then only come from that call.
    EXPECT_TRUE (p->tb03MirrorResend.exchange (false));
    p->applyMachineRoutes();
    EXPECT_FALSE (p->tb03MirrorResend.load()); // the mirror was already on

    // The TD-3-MO lane plays through the unit link's own output.
    EXPECT_EQ (p->td3Sender.getName(), "TD-3-MO midi out");
    // Note on, channel 1, note 48, velocity 100. The velocity must not be zero, because JUCE's
    // isNoteOn() treats that as a note off by default.
    const std::uint8_t note[] { 0x90, 48, 100 };
    ASSERT_TRUE (p->td3Sender.push (note, 3, clock.nowMs()));
    // The message may reach the device after push() has returned, so the test pumps until it
    // arrives before looking at it.
    ASSERT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return unitHeard.size() > 0; }));
    EXPECT_TRUE (unitHeard.messages.front().isNoteOn());

    p->setClockDelay (40);
    EXPECT_DOUBLE_EQ (p->clockSender.getDelayMs(), 40.0);
    for (auto* sender : { &p->td3Sender, &p->tb03Sender, &p->patternPortSender })
        EXPECT_DOUBLE_EQ (sender->getOffsetMs(), 40.0);
    // Delays are limited to 300 ms, so 900 is stored as 300.
    p->setClockDelay (900);
    EXPECT_EQ (p->session.clockDelayMs, 300);

    // In a host the lanes stay off and the clock does not run.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    // JUCE's AudioProcessor constructor picks up the wrapper type set just before, so the type has
    // to be in place before the processor is made.
    const auto hosted = makeDriven (P::Deliverable::plugin);
    // Put back at once, so that processors made later on this thread are not taken for hosted
    // ones.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    {
        const juce::ScopedLock sl (hosted->sessionLock);
        hosted->session.sendToTd3 = true;
    }
    hosted->applyMachineRoutes();
    EXPECT_FALSE (hosted->td3NoteRoute.load());
    hosted->setClockOut (true);
    EXPECT_FALSE (hosted->session.clockOut);
    EXPECT_FALSE (hosted->clockSender.isThreadRunning());
    // An empty result means no error to report, not that a port was opened. The session identifier
    // checked next shows that the choice was ignored.
    EXPECT_EQ (hosted->choosePatternPort ({ "TD-3-MO", "td3" }), "");
    EXPECT_EQ (hosted->session.patternPortIdentifier, "");
}

TEST_F (Ports, ThePatternPortIsChosenOrReported)
{
    midi->addOutput ("Synth", "synth", {});
    const auto p = makeDriven();

    EXPECT_EQ (p->choosePatternPort ({ "Synth", "synth" }), "");
    EXPECT_TRUE (p->patternPortSender.isOpen());
    EXPECT_EQ (p->session.patternPortName, "Synth");

    // An empty identifier means "no port": the sender is switched off and the saved name cleared,
    // whatever name came with it. That is not an error, so the result is empty.
    EXPECT_EQ (p->choosePatternPort ({ "Gone", "" }), "");
    EXPECT_FALSE (p->patternPortSender.isEnabled());
    EXPECT_EQ (p->session.patternPortName, "");

    // An identifier that no device has is a failure, and the message gives both name and
    // identifier.
    EXPECT_EQ (p->choosePatternPort ({ "Ghost", "ghost" }), "Pattern port could not be opened: Ghost (ghost)");
    EXPECT_FALSE (p->patternPortSender.isOpen());
}

TEST_F (Ports, LockOnFindsTheTd3MoByNameOnlyWhenOneDeviceFits)
{
    struct Case
    {
        juce::StringArray inputs;
        juce::String report;
        bool opened;
    };
    // Spaces in place of hyphens still fit, but "TD-3" without "MO" does not, and no match gives
    // an empty report. In the last row "TD3_MO (2)" fits as well, so two inputs match and neither
    // is opened.
    const Case cases[] = {
        { { "TD-3-MO" }, "Found the TD-3-MO: MIDI in \"TD-3-MO\".", true },
        { { "TD 3 MO" }, "Found the TD-3-MO: MIDI in \"TD 3 MO\".", true },
        { { "TD-3", "Keys" }, "", false },
        { { "TD-3-MO", "TD3_MO (2)" }, "Found the TD-3-MO: several MIDI ins are named TD-3-MO, so none was chosen: pick one in midi.", false },
    };

    for (const auto& c : cases)
    {
        // Each row gets its own set of devices; inputs left from an earlier row would turn a
        // single match into several.
        auto devices = std::make_shared<zarn::sim::SimulatedMidi>();
        for (int i = 0; i < c.inputs.size(); ++i)
            devices->addInput (c.inputs[i], "in" + juce::String (i));

        KelvaneAudioProcessor p (P::Deliverable::application, devices, clock);
        PumpTestAccess::stopPump (p);
        EXPECT_EQ (p.lockOntoUnit(), c.report);
        EXPECT_EQ (p.unitConnection.hasInput(), c.opened) << c.report;
        // The session records the input only if it was opened. In both rows that open one, it is
        // the first device, hence "in0".
        EXPECT_EQ (p.session.midiInputIdentifier, c.opened ? "in0" : "");
    }

    // Both sides of a unit; an input already open is left alone.
    zarn::sim::SimulatedTd3 unit (*midi);
    // Two inputs now carry the same name, which would be ambiguous if the input were searched for.
    // It is already open, so the search covers the output alone and the report names nothing else.
    midi->addInput ("TD-3-MO", "second");
    const auto p = makeDriven();
    ASSERT_TRUE (p->unitConnection.openInput (unit.input()));
    EXPECT_EQ (p->lockOntoUnit(), "Found the TD-3-MO: MIDI out \"TD-3-MO\".");
    EXPECT_EQ (p->unitConnection.getInputIdentifier(), "td3");
    EXPECT_EQ (p->session.midiOutputIdentifier, "td3");
}

TEST_F (Ports, ReopeningSavedPortsSaysWhichUnitPortIsMissing)
{
    midi->addOutput ("Unit out", "out1", {});
    const auto p = makeDriven();
    {
        const juce::ScopedLock sl (p->sessionLock);
        p->session.midiInputIdentifier = "in-gone";
        p->session.midiInputName = "Old TD";
        p->session.midiOutputIdentifier = "out1";
        p->session.midiOutputName = "Unit out";
    }

    const auto report = p->reopenSavedPorts();
    EXPECT_EQ (report.problems, "Saved MIDI input \"Old TD\" is not connected. Plug the unit in and press rescan, or choose another port.");
    EXPECT_EQ (report.lockOn, "");
    // The two sides are handled separately: a missing input does not keep the saved output from
    // opening.
    EXPECT_TRUE (p->unitConnection.hasOutput());

    // The unit plugged in under its own name: the lock-on finds it and the
    // missing input is no longer a problem.
    zarn::sim::SimulatedTd3 unit (*midi);
    // The saved identifier "in-gone" is still absent, but an input found by name settles the
    // problem. The output was open already, so the report mentions MIDI in alone.
    const auto again = p->reopenSavedPorts();
    EXPECT_EQ (again.problems, "");
    EXPECT_EQ (again.lockOn, "Found the TD-3-MO: MIDI in \"TD-3-MO\".");
}

TEST_F (Ports, APortsSessionRestoredInAnotherInstanceOpensItsPortsAgain)
{
    zarn::sim::SimulatedTd3 unit (*midi);
    plugTb03();
    midi->addInput ("Knobs", "knobs");
    midi->addInput ("Pads", "pads");
    midi->addInput ("Keys", "keys");
    midi->addOutput ("Synth", "synth", {});

    // Declared outside the block so that it outlives the first instance, which is destroyed before
    // the second one is made.
    juce::MemoryBlock blob;
    {
        const auto a = makeDriven();
        useTb03 (*a);
        a->openTb03Ports();
        a->chooseControllerInput ({ "Knobs", "knobs" }, true);
        // This row names its own input, "pads", apart from the controller input "knobs". That
        // makes it an extra port, which the restored instance has to open as well.
        a->setMidiMap ({ { { 0, 7, "param:cutoff", "Cutoff", "pads", "Pads" } } }, true);
        a->choosePatternPort ({ "Synth", "synth" });
        a->chooseNotesInput ({ "Keys", "keys" });
        // Finds the simulated unit by name and stores its identifiers in the session. It has to
        // run before the state is saved, or the second instance would have no unit ports to
        // reopen.
        a->lockOntoUnit();
        a->setClockDelay (50);
        a->getStateInformation (blob);
    }

    const auto b = makeDriven();
    b->setStateInformation (blob.getData(), (int) blob.getSize());
    settle();
    EXPECT_TRUE (b->isControllerInputOpen());
    EXPECT_TRUE (b->isExtraPortOpen ("pads"));
    EXPECT_TRUE (b->isTb03InputOpen());
    EXPECT_TRUE (b->tb03Sender.isOpen());
    EXPECT_TRUE (b->patternPortSender.isOpen());
    EXPECT_DOUBLE_EQ (b->clockSender.getDelayMs(), 50.0);
    for (auto* sender : { &b->td3Sender, &b->tb03Sender, &b->patternPortSender })
        EXPECT_DOUBLE_EQ (sender->getOffsetMs(), 50.0);

    // The unit's own ports and the notes input open when the unit strip asks.
    EXPECT_FALSE (b->unitConnection.hasInput());
    const auto report = b->reopenSavedPorts();
    EXPECT_EQ (report.problems, "");
    // The unit's ports opened by their saved identifiers, so nothing was left for the search by
    // name.
    EXPECT_EQ (report.lockOn, "");
    EXPECT_TRUE (b->unitConnection.hasInput());
    EXPECT_TRUE (b->unitConnection.hasOutput());
    EXPECT_TRUE (b->isNotesInputOpen());
}

TEST_F (Ports, ASavedPortPluggedInAgainUnderANewNumberIsFoundByItsName)
{
    // The system numbers a device anew when it is plugged in again.
    const auto plugAll = [this] (const juce::String& suffix)
    {
        // The name stays the same while the identifier changes, for example from "um1" to "um1-2".
        // A lookup by identifier alone therefore finds nothing after the second round.
        midi->addInput ("UM-ONE", "um1" + suffix);
        midi->addOutput ("UM-ONE", "um1" + suffix, {});
        midi->addInput ("TB-03", "tb03" + suffix);
        midi->addOutput ("TB-03", "tb03" + suffix, tb03Heard.receiver());
        midi->addInput ("Knobs", "knobs" + suffix);
        midi->addInput ("Keys", "keys" + suffix);
        midi->addOutput ("Synth", "synth" + suffix, {});
    };
    plugAll ("");

    juce::MemoryBlock blob;
    {
        const auto a = makeDriven();
        useTb03 (*a);
        a->openTb03Ports();
        // These are assertions because a choice that failed here would leave its port out of the
        // saved state and make the later checks meaningless.
        ASSERT_EQ (a->chooseControllerInput ({ "Knobs", "knobs" }, true), "");
        ASSERT_EQ (a->chooseNotesInput ({ "Keys", "keys" }), "");
        ASSERT_EQ (a->choosePatternPort ({ "Synth", "synth" }), "");
        {
            const juce::ScopedLock sl (a->sessionLock);
            // "UM-ONE" does not fit the TD-3-MO name search, so these ports can be found again
            // only through the name saved beside the identifier.
            a->session.midiInputIdentifier = a->session.midiOutputIdentifier = "um1";
            a->session.midiInputName = a->session.midiOutputName = "UM-ONE";
        }
        a->getStateInformation (blob);
    }

    // The old identifiers must all be gone before the new ones appear and before the second
    // instance restores; otherwise a port could still open by its old identifier.
    for (const auto* id : { "um1", "tb03", "knobs", "keys", "synth" })
        midi->unplug (id);
    plugAll ("-2");

    const auto b = makeDriven();
    b->setStateInformation (blob.getData(), (int) blob.getSize());
    settle();
    const auto report = b->reopenSavedPorts();
    EXPECT_EQ (report.problems, "");

    EXPECT_EQ (b->unitConnection.getInputIdentifier(), "um1-2");
    EXPECT_EQ (b->unitConnection.getOutputIdentifier(), "um1-2");
    EXPECT_TRUE (b->isTb03InputOpen());
    EXPECT_TRUE (b->tb03Sender.isOpen());
    EXPECT_TRUE (b->isControllerInputOpen());
    EXPECT_TRUE (b->isNotesInputOpen());
    EXPECT_TRUE (b->patternPortSender.isOpen());
    {
        // The session follows, so the ports are the saved ones from now on.
        const juce::ScopedLock sl (b->sessionLock);
        for (const auto& [identifier, expected] : { std::pair (b->session.midiInputIdentifier, "um1-2"),
                                                    std::pair (b->session.midiOutputIdentifier, "um1-2"),
                                                    std::pair (b->session.tb03InputIdentifier, "tb03-2"),
                                                    std::pair (b->session.tb03OutputIdentifier, "tb03-2"),
                                                    std::pair (b->session.controllerInputIdentifier, "knobs-2"),
                                                    std::pair (b->session.notesInputIdentifier, "keys-2"),
                                                    std::pair (b->session.patternPortIdentifier, "synth-2") })
            EXPECT_EQ (identifier, expected);
    }

    // The port watch finds the TB-03 back by its name too.
    midi->unplug ("tb03-2");
    // The watch has to see the loss first and close the ports. The device then returns as
    // "tb03-3", an identifier the session has not held, so the name is what leads back to it.
    watchPorts (*b);
    EXPECT_FALSE (b->isTb03InputOpen());
    midi->addInput ("TB-03", "tb03-3");
    midi->addOutput ("TB-03", "tb03-3", tb03Heard.receiver());
    watchPorts (*b);
    EXPECT_TRUE (b->isTb03InputOpen());
    EXPECT_TRUE (b->tb03Sender.isOpen());
    // The session takes over the new identifier on this path too, as it did after the restore.
    EXPECT_EQ (b->session.tb03OutputIdentifier, "tb03-3");
}
} // namespace
