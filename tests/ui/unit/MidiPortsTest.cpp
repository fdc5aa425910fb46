// The MIDI ports panel in the strip's midi flyout: its sections, sizes and
// boxes in the application and in a DAW, the TD-3-MO's ports and rescan, the
// TB-03's boxes, the clock targets and delay, and the channel and mode boxes.

#include "ui/unit/MidiPorts.h"
#include "StripBench.h"
#include "engine/ParamIds.h"

using kelvane::test::StripTest;
using zarn::uitest::Stage;
using ClockTarget = zarn::SessionState::ClockTarget;

namespace
{
juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
    return items;
}

class PortsTest : public StripTest
{
protected:
    /** A keyboard and a synth plugged in beside the unit. */
    void plugDevices()
    {
        midi->addInput ("Keys", "keys");
        midi->addOutput ("Synth", "synth", [] (const juce::MidiMessage&) {});
        midi->addOutput ("TB-03", "tb03", [] (const juce::MidiMessage&) {});
    }

    MidiPorts& showPanel()
    {
        strip().showFlyout (UnitStrip::Flyout::midi);
        auto* panel = dynamic_cast<MidiPorts*> (strip().flyoutContent.get());
        EXPECT_NE (panel, nullptr);
        Stage::settle();
        return *panel;
    }

    /** Opens the box's list with a click and clicks the item with this id. */
    void choose (juce::ComboBox& box, int itemId)
    {
        stage->click (box);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return kelvane::test::menuWindows().size() == 1; }));
        const auto row = box.indexOfItemId (itemId);
        ASSERT_GE (row, 0);
        stage->click (*kelvane::test::menuWindows().front()->getChildComponent (row));
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return kelvane::test::menuWindows().empty(); }));
        Stage::settle();
    }

    juce::String session (juce::String zarn::SessionSetup::*field)
    {
        const juce::ScopedLock sl (processor->sessionLock);
        return processor->session.*field;
    }

    float parameter (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
};
} // namespace

TEST_F (PortsTest, TheApplicationShowsEverySectionWithItsPortsAndSavedChoices)
{
    plugDevices();
    open();
    {
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.tb03InputIdentifier = "gone";
        processor->session.tb03InputName = "Old TB-03";
        processor->session.controllerChannel = 0;
        processor->session.notesInChannel = 5;
    }
    auto& panel = showPanel();

    EXPECT_EQ (panel.getWidth(), 761);
    EXPECT_EQ (panel.getHeight(), 518);
    juce::StringArray headings;
    for (auto* h : { &panel.td3Heading, &panel.tb03Heading, &panel.clockHeading, &panel.patternOutHeading, &panel.incomingHeading, &panel.controllerHeading })
        headings.add (h->isShowing() ? h->getText() : juce::String ("(hidden)"));
    EXPECT_EQ (headings.joinIntoString ("|"), "Behringer TD-3-MO|Roland TB-03|Clock|Pattern out|Incoming notes|Controller / remote");
    EXPECT_EQ (panel.clockNote.getBottom(), 494);
    EXPECT_EQ (panel.mappedCount.getBottom(), 412);
    EXPECT_EQ (panel.td3InBox.getBounds(), juce::Rectangle<int> (80, 32, 280, 26));
    EXPECT_EQ (panel.styleBox.getX(), 450);
    EXPECT_NE (std::find (panel.rules.begin(), panel.rules.end(), juce::Rectangle<int> (370, 8, 1, 502)), panel.rules.end());

    EXPECT_EQ (itemsOf (panel.td3InBox).joinIntoString (", "), "(none)=1, Keys=2, TD-3-MO=3");
    EXPECT_EQ (panel.td3InBox.getSelectedId(), 3);
    EXPECT_EQ (itemsOf (panel.td3OutBox).joinIntoString (", "), "(none)=1, Synth=2, TB-03=3, TD-3-MO=4");
    EXPECT_EQ (panel.td3OutBox.getSelectedId(), 4);
    EXPECT_TRUE (panel.td3InBox.isEnabled());

    // A saved TB-03 port that is gone.
    panel.fillTb03();
    EXPECT_EQ (panel.tb03InBox.getText(), "Old TB-03 (not connected)");
    EXPECT_EQ (panel.tb03InBox.getSelectedId(), MidiPorts::notConnectedId);
    EXPECT_EQ (panel.tb03OutBox.getText(), "(none)");

    // A port still listed but gone by the time it is chosen does not open.
    EXPECT_EQ (panel.patternPortBox.getItemText (0), "Audio/MIDI Settings output");
    midi->unplug ("synth");
    panel.patternPortBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel.patternPortBox.getText(), "Synth (cannot open)");
    EXPECT_EQ (panel.patternPortBox.getSelectedId(), 2);

    EXPECT_EQ (panel.notesChannelBox.getText(), "channel 5");
    EXPECT_EQ (panel.controllerChannelBox.getText(), "omni (every channel)");
    EXPECT_EQ (panel.controllerChannelBox.getItemId (0), MidiPorts::omniId);
    EXPECT_EQ (panel.patternChannelBox.getSelectedId(), 1);
    EXPECT_EQ (panel.notesModeBox.getSelectedId(), 1);
    EXPECT_EQ (panel.mappedCount.getText(), "No controls mapped.");
    EXPECT_EQ (panel.clockToKey.getButtonText(), "other outputs: none (choose...)");
    EXPECT_TRUE (panel.td3ClockOut.getToggleState()); // "@td3" is a new instance's target
    EXPECT_FALSE (panel.tb03ClockOut.getToggleState());
    EXPECT_FALSE (panel.td3Receive.isEnabled());
    EXPECT_EQ (panel.td3Receive.getButtonText(), "receive from\nTB-03");
    Stage::saveScreenshot (panel, "midi-ports-panel");
    Stage::saveScreenshot (*window, "midi-ports-in-window");
}

TEST_F (PortsTest, InADawTheApplicationsRowsAreHiddenOrDisabledWithTheirReasons)
{
    open (true, juce::AudioProcessor::wrapperType_LV2);
    auto& panel = showPanel();
    EXPECT_EQ (panel.getWidth(), 761);
    EXPECT_EQ (panel.getHeight(), 488);
    EXPECT_EQ (panel.clockNote.getBottom(), 464);
    EXPECT_EQ (panel.td3ClockOut.getParentComponent(), nullptr);
    EXPECT_EQ (panel.tb03ClockOut.getParentComponent(), nullptr);
    for (auto* hidden : std::initializer_list<juce::Component*> { &panel.sendClockLamp, &panel.delay, &panel.delayCaption, &panel.clockToKey })
        EXPECT_FALSE (hidden->isVisible());
    EXPECT_EQ (panel.clockNote.getText(), "In a DAW, the DAW sends MIDI clock (its MIDI sync settings).");
    EXPECT_FALSE (panel.td3SendPattern.isEnabled());
    EXPECT_EQ (panel.td3SendPattern.getTooltip(), "In a DAW the pattern's notes go to the DAW; route them to the unit there. This is for the standalone.");
    EXPECT_FALSE (panel.tb03SendPattern.isEnabled());
    EXPECT_FALSE (panel.patternPortBox.isEnabled());
    EXPECT_EQ (panel.patternPortBox.getItemText (0), "DAW (the plugin's MIDI out)");
    EXPECT_FALSE (panel.patternChannelBox.isEnabled());
    EXPECT_EQ (panel.patternChannelBox.getText(), "set by the DAW (sent on 1)");
    EXPECT_FALSE (panel.notesInBox.isEnabled());
    EXPECT_EQ (itemsOf (panel.notesInBox).joinIntoString (", "), "the track (DAW)=1");
    EXPECT_FALSE (panel.notesChannelBox.isEnabled());
    EXPECT_EQ (panel.notesChannelBox.getSelectedId(), MidiPorts::omniId);
    EXPECT_EQ (panel.td3Receive.getY(), panel.td3SendPattern.getBottom() + 1 + 6);
    Stage::saveScreenshot (panel, "midi-ports-panel-daw");
}

TEST_F (PortsTest, ThePlugInsNotesModeHasNoPreviewSynthAndShowsItsZeroAsPassingThrough)
{
    open (true, juce::AudioProcessor::wrapperType_LV2);
    auto* mode = &showPanel().notesModeBox;
    EXPECT_EQ (itemsOf (*mode).joinIntoString (", "),
               "notes transpose the pattern=2, notes pass through to MIDI out=3, notes choose the pattern (C1 = 1-A1)=4");
    EXPECT_EQ (mode->getSelectedId(), 2); // a new plug-in instance transposes

    // The host's "Play synth" passes notes on in the plug-in: shown so, and
    // left at 0 until the user chooses.
    processor->parameters.getParameter (zarn::params::id::incomingMidi)->setValueNotifyingHost (0.0f);
    strip().closeFlyout();
    mode = &showPanel().notesModeBox;
    EXPECT_EQ (mode->getSelectedId(), 3);
    EXPECT_EQ (parameter (zarn::params::id::incomingMidi), 0.0f);

    choose (*mode, 2);
    EXPECT_EQ (parameter (zarn::params::id::incomingMidi), 1.0f);
}

TEST_F (PortsTest, TheUnitsPortsOpenFromTheBoxesAndAFailedOpenKeepsItsMessage)
{
    open();
    auto& panel = showPanel();

    // (none) closes the unit's input and says what is missing.
    choose (panel.td3InBox, 1);
    EXPECT_FALSE (processor->unitConnection.hasInput());
    EXPECT_EQ (session (&zarn::SessionState::midiInputIdentifier), "");
    EXPECT_EQ (controller().status, "Choose the TD-3-MO's MIDI in and out.");
    EXPECT_FALSE (controller().statusIsError);
    EXPECT_FALSE (strip().td3PatternKey.isEnabled());
    EXPECT_EQ (panel.td3InBox.getSelectedId(), 1);

    choose (panel.td3InBox, 2);
    EXPECT_TRUE (processor->unitConnection.hasInput());
    EXPECT_EQ (session (&zarn::SessionState::midiInputIdentifier), "td3");
    EXPECT_EQ (controller().status, "Ready.");

    // The unit unplugged while the panel still lists it: the open fails, the
    // choice is not stored and the reason stays in the status line.
    choose (panel.td3OutBox, 1);
    midi->unplug ("td3");
    Stage::settle();
    choose (panel.td3OutBox, 2);
    EXPECT_FALSE (processor->unitConnection.hasOutput());
    EXPECT_EQ (session (&zarn::SessionState::midiOutputIdentifier), "");
    EXPECT_TRUE (controller().statusIsError);
    EXPECT_TRUE (controller().status.startsWith ("Could not open MIDI output \"TD-3-MO\" (id td3)."));
    EXPECT_EQ (itemsOf (panel.td3OutBox).joinIntoString (", "), "(none)=1");

    // Plugged in again: rescan finds it by name and says so.
    juce::PopupMenu::dismissAllActiveMenus();
    for (auto* d : kelvane::test::dialogsOn (*window))
        d->answer (0);
    unit.reset();
    unit.emplace (*midi);
    Stage::settle();
    auto& again = showPanel();
    stage->click (again.rescanKey);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return processor->unitConnection.hasOutput(); }));
    EXPECT_TRUE (controller().status.startsWith ("Found the TD-3-MO: ")) << controller().status;
    EXPECT_TRUE (controller().status.endsWith (" Ready."));
    EXPECT_EQ (again.td3OutBox.getText(), "TD-3-MO");

    // While a read runs the boxes are off and rescan leaves the status alone.
    // (The input opened before the unplug hears nothing: listen on the new one.)
    ASSERT_TRUE (processor->unitConnection.openInput (unit->input()));
    unit->then (zarn::sim::SimulatedTd3::Answer::held());
    processor->unitConnection.setTiming ({ (int) zarn::sim::limitMs (10000.0) });
    controller().readCurrent();
    EXPECT_TRUE (Stage::runUntil ([&again]
                                  { return ! again.td3InBox.isEnabled(); }));
    const auto reading = controller().status;
    again.rescanKey.triggerClick();
    Stage::settle();
    EXPECT_EQ (controller().status, reading);
    unit->releaseHeld();
    ASSERT_TRUE (runToIdle());
    EXPECT_TRUE (again.td3InBox.isEnabled());
}

TEST_F (PortsTest, ClockTargetsComeFromTheMachineLampsAndAMenuThatComesBack)
{
    plugDevices();
    open();
    processor->setClockTargets ({});
    processor->setClockOut (false);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.tb03OutputIdentifier = "tb03";
        processor->session.tb03OutputName = "TB-03";
    }
    auto& panel = showPanel();
    EXPECT_FALSE (panel.td3ClockOut.getToggleState());

    // A machine's clock switched on switches clock out on; off leaves it.
    stage->click (panel.td3ClockOut, { 10.0f, 11.0f });
    EXPECT_TRUE (panel.sendClockLamp.getToggleState());
    EXPECT_EQ (processor->getClockTargets(), (std::vector<ClockTarget> { { "@td3", "TD-3-MO midi out" } }));
    stage->click (panel.td3ClockOut, { 10.0f, 11.0f });
    EXPECT_TRUE (processor->getClockTargets().empty());
    EXPECT_TRUE (panel.sendClockLamp.getToggleState());

    // The menu leaves out the unit's and the TB-03's outputs; it comes back
    // after each choice, which appends or removes, until dismissed.
    std::vector<ClockTarget> entries;
    const auto menu = panel.buildClockMenu (entries);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].identifier, "synth");
    stage->click (panel.clockToKey);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    Stage::saveScreenshot (*kelvane::test::menuWindows().front(), "midi-ports-clock-menu");
    chooseInMenu (menu, "Synth");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->getClockTargets().size() == 1; }));
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    EXPECT_EQ (panel.clockToKey.getButtonText(), "other outputs: Synth");
    chooseInMenu (menu, "Synth");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->getClockTargets().empty(); }));
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().empty(); }));

    // An unplugged target stays, shown as not connected, and ticked.
    processor->setClockTargets ({ { "@tb03", "TB-03 midi out" }, { "old", "Old Synth" } });
    panel.updateClockTo();
    EXPECT_EQ (panel.clockToKey.getButtonText(), "other outputs: Old Synth (not connected)");
    EXPECT_TRUE (panel.tb03ClockOut.getToggleState());
    const auto withOld = panel.buildClockMenu (entries);
    const auto* old = kelvane::test::itemOf (withOld, "Old Synth (not connected)");
    ASSERT_NE (old, nullptr);
    EXPECT_TRUE (old->isTicked);

    // The delay, typed: whole milliseconds toward zero, held to -100 ... 300
    // ms; text without a number leaves the delay as it is.
    const std::pair<const char*, int> delays[] = {
        { "500", 300 }, { "-150", -100 }, { "2.7", 2 }, { "-2.7", -2 }, { "42", 42 }, { "abc", 42 }, { "nan", 42 },
        { "kilo", 42 }, { "-", 42 }, { ".", 42 }, { "7.9 ms", 7 }, { "inf", 7 }, { "25", 25 },
    };
    for (const auto& [typed, stored] : delays)
    {
        stage->click (panel.delay, { 20.0f, 12.0f });
        stage->type (typed);
        stage->pressReturn();
        {
            const juce::ScopedLock sl (processor->sessionLock);
            EXPECT_EQ (processor->session.clockDelayMs, stored) << typed;
        }
        EXPECT_EQ (panel.delay.getTextFromValue (panel.delay.getValue()), juce::String (stored) + " ms") << typed;
    }
    Stage::saveScreenshot (panel, "midi-ports-delay-typed");
    EXPECT_DOUBLE_EQ (processor->clockSender.getDelayMs(), 25.0);
    EXPECT_DOUBLE_EQ (processor->tb03Sender.getOffsetMs(), 25.0);
}

TEST_F (PortsTest, ChannelModeAndControllerChoicesGoToTheSessionAndParameters)
{
    plugDevices();
    open();
    auto& panel = showPanel();

    // The controller's channel counts as a mapping edit; the channel that
    // is stored already (here set behind the box's back) changes nothing.
    const auto edits = processor->mappingEditCount;
    choose (panel.controllerChannelBox, 10);
    EXPECT_EQ (processor->mappingEditCount, edits + 1);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        EXPECT_EQ (processor->session.controllerChannel, 10);
    }
    processor->setControllerChannel (4);
    choose (panel.controllerChannelBox, 4);
    EXPECT_EQ (processor->mappingEditCount, edits + 1);

    // Another controller input counts as a mapping edit; the same again not.
    choose (panel.controllerInBox, 2);
    EXPECT_EQ (session (&zarn::SessionState::controllerInputIdentifier), "keys");
    EXPECT_EQ (processor->mappingEditCount, edits + 2);

    panel.notesChannelBox.setSelectedId (3, juce::sendNotificationSync);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        EXPECT_EQ (processor->session.notesInChannel, 3);
    }

    const std::pair<int, float> channels[] { { MidiPorts::omniId, 16.0f }, { 1, 0.0f }, { 16, 15.0f } };
    for (const auto& [itemId, value] : channels)
    {
        panel.patternChannelBox.setSelectedId (itemId, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameter (zarn::params::id::midiOutChannel), value) << itemId;
    }
    panel.notesModeBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter (zarn::params::id::incomingMidi), 3.0f);
    choose (panel.styleBox, 3);
    EXPECT_FLOAT_EQ (parameter (zarn::params::id::midiOutStyle), 2.0f);

    // The pattern port: a port of the list, then back to the settings' output.
    choose (panel.patternPortBox, 2);
    EXPECT_EQ (session (&zarn::SessionState::patternPortIdentifier), "synth");
    EXPECT_EQ (panel.patternPortBox.getText(), "Synth");
    panel.patternPortBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (session (&zarn::SessionState::patternPortIdentifier), "");

    // Routing lamps: the TD-3-MO's controller mode enables the receive lamp.
    stage->click (panel.td3ControllerMode, { 10.0f, 11.0f });
    EXPECT_TRUE (panel.td3Receive.isEnabled());
    {
        const juce::ScopedLock sl (processor->sessionLock);
        EXPECT_TRUE (processor->session.td3Controller);
    }
    stage->click (panel.td3ControllerMode, { 10.0f, 11.0f });
    EXPECT_FALSE (panel.td3Receive.isEnabled());

    // The TB-03's input, chosen and then gone from the list.
    choose (panel.tb03InBox, 2);
    EXPECT_EQ (session (&zarn::SessionState::tb03InputIdentifier), "keys");
    EXPECT_TRUE (processor->isTb03InputOpen());
    EXPECT_EQ (panel.tb03InBox.getText(), "Keys");
}
