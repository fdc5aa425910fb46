// The processor's own MIDI inputs besides the unit link's: the controller
// input whose controllers drive the mappings, the TB-03 input whose knobs
// move the synth's, the notes input whose notes the audio thread plays, and
// the extra controller inputs that device bindings (and a running learn)
// need.
//
// The callbacks run on the inputs' MIDI threads and only queue: controller
// events into the CC queue under its spin lock, notes into the notes ring.
// Everything else runs on the message thread. Every input is stopped before
// it is released, so no callback of it runs afterwards.

#include "processor/PluginProcessor.h"

namespace
{
// Searches the same table that handleControlChange() compares against, so a controller let through
// here finds its knob there.
bool isTb03Knob (int cc) noexcept
{
    const auto& knobs = KelvaneAudioProcessor::mirrorKnobCcs;
    return std::find (knobs.begin(), knobs.end(), cc) != knobs.end();
}

/** A controller change 0-119 or a note-on with a velocity above 0, as a CC
    queue entry of `source`; nothing for anything else. */
std::optional<KelvaneAudioProcessor::CtrlEvent> controlEvent (int source, const juce::MidiMessage& m)
{
    const auto* data = m.getRawData();
    // Two-byte and one-byte messages such as program changes and clock ticks end here; the code
    // below reads data[2].
    if (m.getRawDataSize() < 3)
        return std::nullopt;

    // The upper half of the status byte is the kind of message and the lower half the channel
    // counted from 0, so 0xB2 is a controller change on channel 3.
    const int status = data[0] & 0xF0;
    const int channel = (data[0] & 0x0F) + 1;
    // Numbers 120 to 127 are the MIDI standard's channel mode messages, such as all notes off, and
    // not knobs.
    if (status == 0xB0 && data[1] < 120)
        return KelvaneAudioProcessor::CtrlEvent { source, channel, data[1], data[2] };
    // A note-on with velocity 0 is a note-off by the MIDI standard. The note's number is not kept:
    // the mark merely says that this source plays notes.
    if (status == 0x90 && data[2] > 0)
        return KelvaneAudioProcessor::CtrlEvent { source, channel, KelvaneAudioProcessor::CtrlEvent::noteOnMark, data[2] };
    return std::nullopt;
}

// Matches the exact identifier and returns a copy, which stays valid after the list is gone. An
// empty result sends refreshControllerPorts() on to its search by name.
std::optional<juce::MidiDeviceInfo> withIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& d : devices)
        if (d.identifier == identifier)
            return d;
    return std::nullopt;
}
} // namespace

//==============================================================================
// The MIDI input threads

void KelvaneAudioProcessor::pushControl (const CtrlEvent& e) noexcept
{
    {
        // The inputs' callbacks can run on different threads and push into this one queue, so the
        // lock lets one of them in at a time. The result is ignored because a MIDI callback has
        // nobody to report to.
        const juce::SpinLock::ScopedLockType sl (ccQueueLock);
        (void) ccQueue.push (e);
    }
    // Called after the lock's scope has ended, with the event already pushed.
    pump.wake();
}

void KelvaneAudioProcessor::ControllerCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    // Source 1 is the chosen controller input. handleControlChange() takes its device from the
    // session, while numbers from 2 up are looked up in extraPortDevices.
    const auto e = controlEvent (1, m);
    if (! e)
        return;

    // The controller channel filters controllers, not the note marks a learn
    // uses to tell a keyboard from a controller.
    const int channel = owner.controllerChannel.load();
    // Channel 0 lets every channel through. With channel 5 set, a controller on channel 3 is
    // dropped here while a note mark on channel 3 still passes.
    if (e->number != CtrlEvent::noteOnMark && channel != 0 && channel != e->channel)
        return;

    owner.pushControl (*e);
}

// The controller channel is not applied to these devices; their bindings carry a channel of their
// own. The number tells handleControlChange() which device the event came from.
void KelvaneAudioProcessor::ExtraCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    if (const auto e = controlEvent (number, m))
        owner.pushControl (*e);
}

// Takes the five mirrored knobs on whatever channel they arrive. The separate source number makes
// handleControlChange() move the parameters directly, without looking at the bindings.
void KelvaneAudioProcessor::Tb03Callback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    const auto* data = m.getRawData();
    if (m.getRawDataSize() >= 3 && (data[0] & 0xF0) == 0xB0 && isTb03Knob (data[1]))
        owner.pushControl ({ CtrlEvent::tb03Source, (data[0] & 0x0F) + 1, data[1], data[2] });
}

void KelvaneAudioProcessor::NotesCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    const auto* data = m.getRawData();
    // Passes note-offs (0x80 to 0x8F) and note-ons (0x90 to 0x9F). The status byte is queued
    // whole, with its channel, since no channel is checked here.
    if (m.getRawDataSize() != 3 || data[0] < 0x80 || data[0] > 0x9F)
        return;

    (void) owner.notesQueue.push ({ data[0], data[1], data[2] });
}

//==============================================================================
// Opening and closing

void KelvaneAudioProcessor::closeInput (std::unique_ptr<zarn::device::MidiInputPort>& input)
{
    // An empty pointer is accepted, so callers can close before opening without asking whether
    // anything was open.
    if (input == nullptr)
        return;
    input->stop();
    input.reset();
}

// Leaves the entry in extraPorts with a null input; the callers erase it. The number's entry in
// extraPortDevices stays, so events queued before the port closed still find their device.
void KelvaneAudioProcessor::closeExtraPort (ExtraPort& port)
{
    if (port.input == nullptr)
        return;

    closeInput (port.input);
    zarn::logging::compose ("Mapped controller input closed: " + port.device.name);
}

juce::MidiDeviceInfo KelvaneAudioProcessor::getControllerInput() const
{
    const juce::ScopedLock sl (sessionLock);
    // MidiDeviceInfo takes the name first and the identifier second, the reverse of PortStatus
    // below.
    return { session.controllerInputName, session.controllerInputIdentifier };
}

// Compares the identifier the bindings use, which differs from the present device's when
// openExtraPort() was given a device found by name.
bool KelvaneAudioProcessor::isExtraPortOpen (const juce::String& identifier) const
{
    return std::any_of (extraPorts.begin(), extraPorts.end(), [&] (const auto& port)
                        { return port->device.identifier == identifier && port->input != nullptr; });
}

// Lists the controller input first, then each further device in the order the bindings first name
// it. With controller input A and bindings on no device, A, B, B and C, the result is A, B, C.
std::vector<KelvaneAudioProcessor::PortStatus> KelvaneAudioProcessor::getMappingPorts() const
{
    const auto setup = getMappingSetup();
    std::vector<PortStatus> ports;
    if (setup.port.isNotEmpty())
        ports.push_back ({ setup.port, setup.portName, controllerInput != nullptr });

    for (const auto& b : setup.bindings)
    {
        // A binding without a device belongs to the controller input or the host's track, so it
        // adds no port.
        if (b.port.isEmpty() || b.port == setup.port)
            continue;
        if (std::any_of (ports.begin(), ports.end(), [&] (const PortStatus& s)
                         { return s.identifier == b.port; }))
            continue;
        ports.push_back ({ b.port, b.portName, isExtraPortOpen (b.port) });
    }
    return ports;
}

juce::String KelvaneAudioProcessor::chooseControllerInput (const juce::MidiDeviceInfo& device, bool userChoice)
{
    juce::String previous;
    {
        const juce::ScopedLock sl (sessionLock);
        // Read before openChosenInput() overwrites it; needed below to tell a new choice from
        // picking the same device again.
        previous = session.controllerInputIdentifier;
    }

    // The controller input takes over a device an extra port listened to.
    if (device.identifier.isNotEmpty())
    {
        // Done before the device is opened again, so that one message does not arrive twice, as
        // source 1 and under the extra port's number. erase() returns the next position, hence no
        // increment in that branch.
        for (auto it = extraPorts.begin(); it != extraPorts.end();)
        {
            if ((*it)->device.identifier == device.identifier)
            {
                closeExtraPort (**it);
                it = extraPorts.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // The old and the new input share controllerCallback, so the old one is stopped before the new
    // one can start.
    closeInput (controllerInput);

    // The two member pointers name the session fields that openChosenInput() fills, or clears on
    // failure. The text it returns is empty on success.
    const auto problem = openChosenInput (controllerInput,
                                          controllerCallback,
                                          device,
                                          "Controller input",
                                          &zarn::SessionState::controllerInputIdentifier,
                                          &zarn::SessionState::controllerInputName);

    // Reopening a saved device, or picking the one already chosen, is not counted as an edit of
    // the mapping.
    if (userChoice && device.identifier != previous)
        ++mappingEditCount;

    // Must follow the session's new port: bindings naming the new device now need no extra port,
    // and bindings naming the former controller input may need one.
    refreshControllerPorts();

    if (! closing.load())
    {
        if (userChoice)
            hostDirty.userChange();
        else
            hostDirty.triggerAsyncUpdate();
    }
    sendChangeMessage();
    return problem;
}

void KelvaneAudioProcessor::setControllerChannel (int channel)
{
    // 0 stands for all channels. Values outside are pulled to the nearest end: 17 becomes 16 and
    // -1 becomes 0.
    const int c = juce::jlimit (0, 16, channel);
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.controllerChannel == c)
            return;
        session.controllerChannel = c;
    }
    // The copy that ControllerCallback reads on its MIDI thread, which therefore need not take the
    // session lock.
    controllerChannel.store (c);
    markChanged();
}

void KelvaneAudioProcessor::setNotesChannel (int channel)
{
    // Same rule as for the controller channel: 20 is stored as 16, and setting the value already
    // there marks nothing as changed.
    const int c = juce::jlimit (0, 16, channel);
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.notesInChannel == c)
            return;
        session.notesInChannel = c;
    }
    notesChannel.store (c);
    markChanged();
}

// May be called repeatedly: it does nothing while an input is open or none is chosen. When the
// device is not found, the session keeps its choice and a later call can still find it.
void KelvaneAudioProcessor::openMainPortFromSession()
{
    juce::String identifier, name;
    {
        const juce::ScopedLock sl (sessionLock);
        identifier = session.controllerInputIdentifier;
        name = session.controllerInputName;
    }
    if (identifier.isEmpty() || controllerInput != nullptr)
        return;

    // By its name when the system numbered it anew on plugging it in again.
    if (const auto device = zarn::device::findPort (midiDevices->getInputs(), identifier, name))
        (void) chooseControllerInput (*device, false);
}

// `present` is the device to open now; `naming` is how the bindings know it. They differ when a
// device came back under a new identifier and was found by its name.
void KelvaneAudioProcessor::openExtraPort (const juce::MidiDeviceInfo& present, const juce::MidiDeviceInfo& naming)
{
    auto port = std::make_unique<ExtraPort>();
    port->device = naming;
    // The counter only goes up, so an event still queued from a closed port cannot be taken for
    // one of a port opened later.
    port->number = nextExtraPort++;
    // The callback has its own place on the heap, so the reference given to the input stays good
    // when the port is moved into the vector.
    port->callback = std::make_unique<ExtraCallback> (*this, port->number);
    port->input = midiDevices->openInput (present.identifier, *port->callback);

    if (port->input == nullptr)
    {
        zarn::logging::compose ("Controller input could not be opened: " + present.name + " (" + present.identifier + ")");
        return;
    }

    // handleControlChange() drops events whose number has no entry here. A port that failed to
    // open has returned above and leaves none.
    extraPortDevices[port->number] = naming;
    port->input->start();
    zarn::logging::compose ("Controller input opened for the mappings: " + present.name);
    extraPorts.push_back (std::move (port));
}

// Brings the extra ports in line with the bindings and the learn: works out the wanted devices,
// closes ports no longer needed, then opens the missing ones. It has to run after the bindings,
// the controller input or learnTarget change, since it reads all three.
void KelvaneAudioProcessor::refreshControllerPorts()
{
    if (closing.load())
        return;

    const auto setup = getMappingSetup();
    const bool learning = learnTarget.isNotEmpty();

    // The devices the bindings name; the controller input is heard through
    // its own callback.
    std::vector<juce::MidiDeviceInfo> wanted;
    // Collects each device once, however many bindings name it.
    for (const auto& b : setup.bindings)
    {
        if (b.port.isEmpty() || b.port == setup.port)
            continue;
        if (std::none_of (wanted.begin(), wanted.end(), [&] (const juce::MidiDeviceInfo& w)
                          { return w.identifier == b.port; }))
            wanted.push_back ({ b.portName, b.port });
    }

    const auto hasPortFor = [this] (const juce::String& identifier)
    {
        return std::any_of (extraPorts.begin(), extraPorts.end(), [&] (const auto& p)
                            { return p->device.identifier == identifier; });
    };
    const auto isWanted = [&wanted] (const juce::String& identifier)
    {
        return std::any_of (wanted.begin(), wanted.end(), [&] (const juce::MidiDeviceInfo& w)
                            { return w.identifier == identifier; });
    };

    // Listing the system's devices is skipped when each wanted device has a port and no learn
    // runs. The list then stays empty and the loops over it do nothing.
    juce::Array<juce::MidiDeviceInfo> present;
    if (learning || std::any_of (wanted.begin(), wanted.end(), [&] (const juce::MidiDeviceInfo& w)
                                 { return ! hasPortFor (w.identifier); }))
        present = midiDevices->getInputs();

    // The unit link's input is left out of a learn as well, so its messages are not offered as
    // controllers.
    const auto unitInput = unitConnection.hasInput() ? unitConnection.getInputIdentifier() : juce::String();
    // The TB-03's knobs move the synth's own even while learning: its input
    // is not listened to for a learn.
    const auto tb03In = tb03Input != nullptr ? tb03Input->getDeviceInfo().identifier : juce::String();
    const auto learnsFrom = [&] (const juce::String& id)
    { return id != setup.port && id != unitInput && id != tb03In; };

    // Ports opened for a learn go here once learnTarget is empty, except one whose device the
    // learnt binding now names.
    for (auto it = extraPorts.begin(); it != extraPorts.end();)
    {
        // Refers into the entry itself, so it must not be used after the erase below.
        const auto& id = (*it)->device.identifier;
        const bool keep = isWanted (id) || (learning && learnsFrom (id));
        if (keep)
        {
            ++it;
            continue;
        }
        closeExtraPort (**it);
        it = extraPorts.erase (it);
    }

    for (const auto& w : wanted)
    {
        if (hasPortFor (w.identifier))
            continue;

        if (const auto device = withIdentifier (present, w.identifier))
        {
            // Keeps the binding's own name for the device and falls back on the system's when the
            // binding has none.
            openExtraPort (*device, { w.name.isNotEmpty() ? w.name : device->name, w.identifier });
            continue;
        }

        // The system numbers a device anew when it is plugged in again: a
        // binding finds it by name then, and keeps its own identifier.
        if (w.name.isEmpty())
            continue;
        for (const auto& d : present)
        {
            if (d.name == w.name && d.identifier != setup.port && ! hasPortFor (d.identifier))
            {
                // Passing w as the naming keeps the binding working: if it names identifier 3 and
                // the device is now 5, input 5 is opened but its events are matched as 3. The
                // first device of that name is taken.
                openExtraPort (d, w);
                break;
            }
        }
    }

    // The control to be learnt may sit on a device no binding names yet, so a learn also listens
    // to the other devices present, under their own names.
    if (learning)
        for (const auto& d : present)
            if (learnsFrom (d.identifier) && ! hasPortFor (d.identifier))
                openExtraPort (d, d);
}

//==============================================================================
// The TB-03 and the notes input

void KelvaneAudioProcessor::openTb03Ports()
{
    juce::String inId, inName;
    juce::MidiDeviceInfo output;
    int clockDelay;
    {
        // The choices are copied in one go, so that listing and opening devices below runs without
        // the lock.
        const juce::ScopedLock sl (sessionLock);
        inId = session.tb03InputIdentifier;
        inName = session.tb03InputName;
        output = { session.tb03OutputName, session.tb03OutputIdentifier };
        clockDelay = session.clockDelayMs;
    }

    // Saved ports the system numbered anew when the TB-03 was plugged in
    // again are found by their names, and the session follows them.
    if (inId.isNotEmpty() && tb03Input == nullptr)
    {
        // The session is rewritten only when the device was found under another identifier. When
        // none is found, the saved choice stays and is tried as it is below.
        if (const auto present = zarn::device::findPort (midiDevices->getInputs(), inId, inName); present && present->identifier != inId)
        {
            inId = present->identifier;
            inName = present->name;
            const juce::ScopedLock sl (sessionLock);
            session.tb03InputIdentifier = inId;
            session.tb03InputName = inName;
        }
    }
    if (output.identifier.isNotEmpty() && ! tb03Sender.isOpen())
    {
        if (const auto present = zarn::device::findPort (midiDevices->getOutputs(), output.identifier, output.name);
            present && present->identifier != output.identifier)
        {
            output = *present;
            const juce::ScopedLock sl (sessionLock);
            session.tb03OutputIdentifier = output.identifier;
            session.tb03OutputName = output.name;
        }
    }

    if (inId.isNotEmpty() && tb03Input == nullptr)
    {
        // On failure the pointer stays null and the session keeps the choice, so the next call
        // tries again; openChosenInput() clears the choice instead.
        tb03Input = midiDevices->openInput (inId, tb03Callback);
        if (tb03Input != nullptr)
        {
            tb03Input->start();
            zarn::logging::compose ("TB-03 midi in: \"" + inName + "\" (its knobs move Kelvane's)");
        }
    }

    tb03Sender.setOffsetMs (clockDelay);
    // Also true when the session's output is empty and the sender still has one, which hands the
    // empty choice on to the sender.
    if (output.identifier != tb03Sender.getIdentifier())
    {
        tb03Sender.choose (output);
    }
    else if (output.identifier.isNotEmpty() && ! tb03Sender.isOpen() && tb03Sender.getIdentifier().isNotEmpty())
    {
        // The same output as before that is closed at the moment. The resend flag is set only when
        // it really opened again.
        if (tb03Sender.openChosen())
            tb03MirrorResend.store (true);
    }
}

void KelvaneAudioProcessor::closeTb03Input()
{
    closeInput (tb03Input);
}

juce::String KelvaneAudioProcessor::chooseNotesInput (const juce::MidiDeviceInfo& device, bool userChoice)
{
    // Closed before the check below, so the old input ends even when the new device is refused.
    closeInput (notesInput);

    // An empty identifier goes on, so the choice of no input can also be made in a DAW. A refusal
    // leaves the session's saved device as it was.
    if (device.identifier.isNotEmpty() && ! isStandalone())
    {
        const auto problem = "Notes input not opened in a DAW: " + device.name;
        zarn::logging::compose (problem);
        return problem;
    }

    const auto problem = openChosenInput (notesInput,
                                          notesCallback,
                                          device,
                                          "Notes input",
                                          &zarn::SessionState::notesInputIdentifier,
                                          &zarn::SessionState::notesInputName);

    if (! closing.load())
    {
        if (userChoice)
            hostDirty.userChange();
        else
            hostDirty.triggerAsyncUpdate();
    }
    sendChangeMessage();
    return problem;
}

// The caller closes the old input first: the branch without a device never touches `input`, and
// the assignment below would release an open one without stopping it. Returns an empty text on
// success and the problem otherwise.
juce::String KelvaneAudioProcessor::openChosenInput (std::unique_ptr<zarn::device::MidiInputPort>& input,
                                                     juce::MidiInputCallback& callback,
                                                     const juce::MidiDeviceInfo& device,
                                                     const juce::String& what,
                                                     juce::String zarn::SessionSetup::*identifier,
                                                     juce::String zarn::SessionSetup::*name)
{
    // No device: the choice is "none", under the name the list showed.
    if (device.identifier.isEmpty())
    {
        const juce::ScopedLock sl (sessionLock);
        (session.*identifier).clear();
        session.*name = device.name;
        return {};
    }

    input = midiDevices->openInput (device.identifier, callback);
    if (input == nullptr)
    {
        const auto problem = what + " could not be opened: " + device.name + " (" + device.identifier + ")";
        zarn::logging::compose (problem);
        // A device that did not open is forgotten, name included. The lock is taken only now,
        // after the device call and the log entry.
        const juce::ScopedLock sl (sessionLock);
        (session.*identifier).clear();
        (session.*name).clear();
        return problem;
    }

    input->start();
    zarn::logging::compose (what + " opened: " + device.name);
    const juce::ScopedLock sl (sessionLock);
    session.*identifier = device.identifier;
    session.*name = device.name;
    return {};
}
