// What each control of the MIDI ports panel does when the user chooses: the
// ports, the routing switches, the clock targets and the clock delay.

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/unit/MidiPorts.h"

namespace id = zarn::params::id;
using ClockTarget = zarn::SessionState::ClockTarget;

namespace
{
/** The device at position id - 2 of `devices`; no port for any other id. */
juce::MidiDeviceInfo deviceFor (const juce::Array<juce::MidiDeviceInfo>& devices, int itemId)
{
    // The cast to unsigned folds both range checks into one. With three devices, id 2 gives index
    // 0 and id 4 gives index 2, while ids 0 and 1 wrap to huge values and 9999 lies past the end,
    // so all of those yield an empty device.
    const auto index = (unsigned) (itemId - 2);
    return index < (unsigned) devices.size() ? devices[(int) index] : juce::MidiDeviceInfo();
}

// Compares identifiers only, so a device that carries a different name from the stored one still
// counts as the same target.
bool holds (const std::vector<ClockTarget>& targets, const juce::String& identifier)
{
    return std::any_of (targets.begin(), targets.end(), [&identifier] (const ClockTarget& t)
                        { return t.identifier == identifier; });
}
} // namespace

//==============================================================================
// The TD-3-MO

void MidiPorts::td3PortChosen (bool isInput)
{
    auto& box = isInput ? td3InBox : td3OutBox;
    auto& link = processor.unitConnection;
    // The item ids are positions in the controller's own lists, so the lookup must use those lists
    // and not a fresh device query.
    const auto device = deviceFor (isInput ? controller.inputs : controller.outputs, box.getSelectedId());

    const bool opened = isInput ? link.openInput (device) : link.openOutput (device);
    // The session takes over a port only once it has opened; after a failed attempt the earlier
    // choice stays stored.
    if (opened)
    {
        {
            const juce::ScopedLock sl (processor.sessionLock);
            auto& session = processor.session;
            (isInput ? session.midiInputIdentifier : session.midiOutputIdentifier) = device.identifier;
            (isInput ? session.midiInputName : session.midiOutputName) = device.name;
        }
        markDirty();

        // A port that did not open has said why in the status line already;
        // that message stays.
        if (controllerIdle())
            controller.showStatus (link.hasInput() && link.hasOutput() ? "Ready." : "Choose the TD-3-MO's MIDI in and out.", false);
    }

    controller.refreshPorts();
}

void MidiPorts::rescan()
{
    juce::String found;
    // The search for the unit runs only while the controller is idle; otherwise `found` stays
    // empty and no result is reported below.
    if (controllerIdle())
        found = processor.lockOntoUnit();

    // Retries a pattern port that was chosen but is not open now, and only in the application.
    if (processor.isStandalone() && processor.patternPortSender.getIdentifier().isNotEmpty() && ! processor.patternPortSender.isOpen())
        (void) processor.patternPortSender.openChosen();

    controller.refreshPorts();

    if (found.isNotEmpty())
    {
        const auto& link = processor.unitConnection;
        controller.showStatus (link.hasInput() && link.hasOutput() ? found + " Ready." : found, false);
    }
}

// One handler serves several switches: the member pointer names the session flag and the lamp
// supplies its new value, so a caller must pass a matching pair.
void MidiPorts::routingSwitched (bool zarn::SessionSetup::*field, LampButton& lamp)
{
    {
        const juce::ScopedLock sl (processor.sessionLock);
        processor.session.*field = lamp.getToggleState();
    }
    // The flag is stored and the lock released before the routes are applied.
    processor.applyMachineRoutes();
    markDirty();
    processor.sendChangeMessage(); // the synth panel shows the controller modes

    if (&lamp == &td3ControllerMode || &lamp == &tb03ControllerMode)
        td3Receive.setEnabled (td3ControllerMode.getToggleState());
}

//==============================================================================
// The TB-03

void MidiPorts::tb03InputChosen()
{
    // The "not connected" id maps to no device in deviceFor(), so letting it through would wipe
    // the stored port merely because it is unplugged.
    if (fillingTb03 || tb03InBox.getSelectedId() == notConnectedId)
        return;

    const auto device = deviceFor (processor.midiDevices->getInputs(), tb03InBox.getSelectedId());
    {
        const juce::ScopedLock sl (processor.sessionLock);
        processor.session.tb03InputIdentifier = device.identifier;
        // Identifier and name are cleared together, so the session never names a port it does not
        // identify.
        processor.session.tb03InputName = device.identifier.isEmpty() ? juce::String() : device.name;
    }
    processor.closeTb03Input();
    processor.openTb03Ports();
    markDirty();
    fillTb03();
}

void MidiPorts::tb03OutputChosen()
{
    if (fillingTb03 || tb03OutBox.getSelectedId() == notConnectedId)
        return;

    const auto device = deviceFor (processor.midiDevices->getOutputs(), tb03OutBox.getSelectedId());
    int delayMs;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        processor.session.tb03OutputIdentifier = device.identifier;
        processor.session.tb03OutputName = device.identifier.isEmpty() ? juce::String() : device.name;
        // Copied out under the lock so that the sender calls below can run without holding it.
        delayMs = processor.session.clockDelayMs;
    }
    // The offset is set before the port is chosen, so the new port starts with the session's clock
    // delay.
    processor.tb03Sender.setOffsetMs (delayMs);
    processor.tb03Sender.choose (device);
    processor.tb03MirrorResend.store (true);
    processor.applyMachineRoutes();
    markDirty();
    fillTb03();
}

//==============================================================================
// Clock

void MidiPorts::delayChanged()
{
    // The cast drops the fraction towards zero, so 12.9 becomes 12 and -12.9 becomes -12. Negative
    // delays are valid down to -100.
    const auto ms = juce::jlimit (-100, 300, (int) delay.getValue());
    processor.setClockDelay (ms);
}

void MidiPorts::setMachineClock (const juce::String& identifier, const juce::String& name, bool on)
{
    auto targets = processor.getClockTargets();
    // Removing first serves both directions: switching off ends here, and switching on twice still
    // leaves a single entry, now last and with the current name.
    targets.erase (std::remove_if (targets.begin(), targets.end(), [&identifier] (const ClockTarget& t)
                                   { return t.identifier == identifier; }),
                   targets.end());
    if (on)
        targets.push_back ({ identifier, name });
    processor.setClockTargets (targets);

    bool clockOut;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        clockOut = processor.session.clockOut;
    }
    // This works one way only: removing a target, even the last one, leaves MIDI clock out as it
    // was.
    if (on && ! clockOut)
    {
        processor.setClockOut (true);
        sendClockLamp.setToggleState (true, juce::dontSendNotification);
    }
    updateClockTo();
}

juce::PopupMenu MidiPorts::buildClockMenu (std::vector<ClockTarget>& entries) const
{
    const auto targets = processor.getClockTargets();
    const auto unitIndex = controller.currentOutputIndex();
    const auto unitOutput = unitIndex >= 0 ? controller.outputs[unitIndex].identifier : juce::String();
    juce::String tb03Output;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        tb03Output = processor.session.tb03OutputIdentifier;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Send the clock to other outputs too");
    entries.clear();

    const auto outputs = processor.midiDevices->getOutputs();
    for (const auto& d : outputs)
    {
        // The machines' own outputs are switched by their "clock out" lamps. The empty checks keep
        // an unset output from matching a device.
        if ((unitOutput.isNotEmpty() && d.identifier == unitOutput) || (tb03Output.isNotEmpty() && d.identifier == tb03Output))
            continue;
        // Adding the entry before the menu item makes the new size its id, so id n stands for
        // entries[n - 1] and 0 stays free for a dismissed menu.
        entries.push_back ({ d.identifier, d.name });
        menu.addItem ((int) entries.size(), d.name, true, holds (targets, d.identifier));
    }

    // Absent targets stay listed so that they can still be switched off. With targets A and C and
    // outputs A and B, the items are A ticked, B unticked and C ticked as not connected.
    for (const auto& t : targets)
    {
        const bool present = std::any_of (outputs.begin(), outputs.end(), [&t] (const juce::MidiDeviceInfo& d)
                                          { return d.identifier == t.identifier; });
        // Targets whose identifier starts with "@" get no item, so a choice in this menu leaves
        // them untouched.
        if (t.identifier.startsWith ("@") || present)
            continue;
        entries.push_back (t);
        menu.addItem ((int) entries.size(), t.name + " (not connected)", true, true);
    }
    return menu;
}

void MidiPorts::showClockMenu()
{
    // The menu is asynchronous and this function returns before a choice is made, so the callback
    // shares ownership of the entries.
    auto entries = std::make_shared<std::vector<ClockTarget>>();
    auto menu = buildClockMenu (*entries);
    // The panel may be deleted while the menu is open; the weak reference then reads as null.
    juce::WeakReference<MidiPorts> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (clockToKey),
                        [self, entries] (int result)
                        {
                            auto* panel = self.get();
                            if (panel == nullptr || result <= 0 || result > (int) entries->size())
                                return;

                            const auto& chosen = (*entries)[(size_t) result - 1];
                            // Reads the targets afresh, since they may have changed while the menu
                            // was open; the choice toggles against this current list.
                            auto targets = panel->processor.getClockTargets();
                            const auto it = std::find_if (targets.begin(), targets.end(), [&chosen] (const ClockTarget& t)
                                                          { return t.identifier == chosen.identifier; });
                            if (it != targets.end())
                                targets.erase (it);
                            else
                                targets.push_back (chosen);
                            panel->processor.setClockTargets (targets);
                            panel->updateClockTo();
                            // Builds a new menu so that the ticks show the change. The calls do
                            // not nest, as each menu returns at once.
                            panel->showClockMenu();
                        });
}

//==============================================================================
// Controller, incoming notes and pattern out

void MidiPorts::controllerInputChosen()
{
    // This flag also guards the notes input box, because fillController() is the refill for both.
    if (fillingController)
        return;
    (void) processor.chooseControllerInput (deviceFor (processor.midiDevices->getInputs(), controllerInBox.getSelectedId()), true);
    fillController();
}

void MidiPorts::notesInputChosen()
{
    if (fillingController)
        return;
    (void) processor.chooseNotesInput (deviceFor (processor.midiDevices->getInputs(), notesInBox.getSelectedId()));
    fillController();
}

void MidiPorts::channelChosen (juce::ComboBox& box, bool isController)
{
    const int itemId = box.getSelectedId();
    if (itemId <= 0)
        return;
    // Omni is id 17 in the box but 0 in the session; ids 1 to 16 pass through unchanged.
    const int channel = itemId == omniId ? 0 : juce::jlimit (0, 16, itemId);

    {
        // Choosing the channel already stored ends here, so it does not raise the mapping edit
        // count. The lock is released before the setters run.
        const juce::ScopedLock sl (processor.sessionLock);
        if ((isController ? processor.session.controllerChannel : processor.session.notesInChannel) == channel)
            return;
    }

    if (isController)
    {
        processor.setControllerChannel (channel);
        ++processor.mappingEditCount;
    }
    else
    {
        processor.setNotesChannel (channel);
    }
}

void MidiPorts::patternPortChosen()
{
    if (fillingPatternPort)
        return;

    const int itemId = patternPortBox.getSelectedId();
    // Id 1 means no port and id 2 is outputs[0]. The "not connected" id falls outside the list and
    // changes nothing; the refill below then resets the box.
    if (itemId == 1)
        (void) processor.choosePatternPort ({});
    else if (const auto index = itemId - 2; itemId > 1 && index < controller.outputs.size())
        (void) processor.choosePatternPort (controller.outputs[index]);
    fillPatternPort();
}

void MidiPorts::patternChannelChosen()
{
    const int itemId = patternChannelBox.getSelectedId();
    if (itemId <= 0)
        return;
    // The parameter counts from 0: channel 1 is stored as 0, channel 16 as 15 and omni as 16.
    processor.setParameterFromEditor (id::midiOutChannel, itemId == omniId ? 16.0f : (float) (juce::jlimit (1, 16, itemId) - 1));
}

void MidiPorts::modeChosen()
{
    const int itemId = notesModeBox.getSelectedId();
    if (itemId <= 0)
        return;
    processor.setParameterFromEditor (id::incomingMidi, (float) (juce::jlimit (1, 4, itemId) - 1));
}

void MidiPorts::openMidiMap()
{
    // Copied because dismissing the box can destroy this panel, and its member with it, before the
    // queued call runs.
    const auto open = showMidiMap;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* box = dynamic_cast<juce::CallOutBox*> (parent))
        {
            box->dismiss();
            break;
        }
    }
    // Queued after the dismissal, so the map opens from the message loop and not from inside this
    // panel's click handler.
    if (open)
        juce::MessageManager::callAsync (open);
}
