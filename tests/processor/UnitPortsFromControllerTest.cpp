// The unit link's ports: the saved ones opened again, and the unit found by
// its name.

#include "ProcessorHarness.h"

using namespace kelvane::test;

namespace
{
using UnitPorts = ProcessorTest;

// The three inputs are too alike for one to be chosen, so the input stays closed, while the one
// output is taken although its name has spaces where the message has hyphens.
TEST_F (UnitPorts, TheUnitIsFoundByItsNameOnlyWhenOneDeviceMatches)
{
    midi->addInput ("TD-3-MO", "in1");
    midi->addInput ("TD3_MO (2)", "in2");
    midi->addInput ("TD-3", "in3");
    midi->addOutput ("TD 3 MO", "out1", [] (const juce::MidiMessage&) {});

    const auto p = make();
    EXPECT_EQ (p->lockOntoUnit(),
               "Found the TD-3-MO: several MIDI ins are named TD-3-MO, so none was chosen: pick one in midi; MIDI out \"TD 3 MO\".");
    EXPECT_FALSE (p->unitConnection.hasInput());
    EXPECT_EQ (p->unitConnection.getOutputIdentifier(), "out1");
    {
        // The session is read under its lock, and the inner scope gives the lock back before the
        // next call to lockOntoUnit.
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_EQ (p->session.midiOutputIdentifier, "out1");
        EXPECT_EQ (p->session.midiOutputName, "TD 3 MO");
    }

    // A side that is open already is left alone.
    EXPECT_EQ (p->lockOntoUnit(), "Found the TD-3-MO: several MIDI ins are named TD-3-MO, so none was chosen: pick one in midi.");
}

TEST_F (UnitPorts, ASavedPortThatIsNotThereIsNamedWhenNothingTookItsPlace)
{
    midi->addOutput ("Desk", "desk", [] (const juce::MidiMessage&) {});
    const auto p = make();
    {
        const juce::ScopedLock sl (p->sessionLock);
        // No device was added with this identifier, while "desk" was, so one saved side fails and
        // the other opens in the same call.
        p->session.midiInputIdentifier = "gone";
        p->session.midiInputName = "Old interface";
        p->session.midiOutputIdentifier = "desk";
        p->session.midiOutputName = "Desk";
    }

    const auto reopened = p->reopenSavedPorts();
    EXPECT_EQ (reopened.problems,
               "Saved MIDI input \"Old interface\" is not connected. Plug the unit in and press rescan, or choose another port.");
    // No device here carries the unit's name, so nothing stands in for the lost input and the
    // problem text is the whole report.
    EXPECT_TRUE (reopened.lockOn.isEmpty());
    EXPECT_EQ (p->unitConnection.getOutputIdentifier(), "desk");
}
} // namespace
