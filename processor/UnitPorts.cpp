// The outputs the processor plays on besides the host's or the application's
// own: the TD-3-MO lane through the unit link's output, the TB-03 lane, the
// pattern port, and MIDI clock to the units and to chosen outputs. Also the
// lock-on that finds the TD-3-MO by name, and the reopening of every port a
// session names.
//
// Message thread. The routing switches are atomics the audio thread reads;
// the clock sender's destinations change under its own lock.

#include "processor/PluginProcessor.h"

namespace
{
using ClockTarget = zarn::SessionState::ClockTarget;

/** Whether a device's name reads as a TD-3-MO: "TD-3-MO", "TD3_MO (2)" and
    "TD 3 MO" do, "TD-3" does not. */
bool namedLikeTd3Mo (const juce::String& name)
{
    return name.toLowerCase().removeCharacters (" -_").contains ("td3mo");
}

/** The clock targets that pass: the TB-03's own output, devices that are
    already served through "@td3" or "@tb03", and a target listed again (a
    state from a host may repeat one) are dropped, so that no output gets the
    clock twice. */
std::vector<ClockTarget> passingTargets (const std::vector<ClockTarget>& targets, const juce::String& unitOutput, const juce::String& tb03Output)
{
    const auto has = [&targets] (const char* id)
    {
        return std::any_of (targets.begin(), targets.end(), [id] (const ClockTarget& t)
                            { return t.identifier == id; });
    };

    const bool td3 = has ("@td3");
    const bool tb03 = has ("@tb03") && ! (td3 && tb03Output.isNotEmpty() && tb03Output == unitOutput);

    std::vector<ClockTarget> passed;
    for (const auto& t : targets)
    {
        const auto again = std::any_of (passed.begin(), passed.end(), [&t] (const ClockTarget& p)
                                        { return p.identifier == t.identifier; });
        if (again)
            continue;
        if (t.identifier == "@tb03")
        {
            if (tb03)
                passed.push_back (t);
            continue;
        }
        if (t.identifier.startsWith ("@"))
        {
            passed.push_back (t);
            continue;
        }
        if ((td3 && t.identifier == unitOutput) || (tb03 && t.identifier == tb03Output))
            continue;
        passed.push_back (t);
    }
    return passed;
}
} // namespace

//==============================================================================
// Wiring at construction and shutdown

void KelvaneAudioProcessor::attachMessageSide()
{
    noteStartSteps.fill (-1);

    readSharedMapping();
    mappingNews->addChangeListener (&mappingNewsListener);
    portReopen.triggerAsyncUpdate();

    for (const auto& id : zarn::presets::parameterIds (zarn::presets::Kind::all))
        parameters.addParameterListener (id, &presetWatch);

    rebuildCcRoutes();

    parameters.addParameterListener ("previewOn", &exclusive);
    parameters.addParameterListener ("midiOut", &exclusive);
}

void KelvaneAudioProcessor::detachListeners()
{
    parameters.removeParameterListener ("previewOn", &exclusive);
    parameters.removeParameterListener ("midiOut", &exclusive);
    for (const auto& id : zarn::presets::parameterIds (zarn::presets::Kind::all))
        parameters.removeParameterListener (id, &presetWatch);

    portReopen.cancelPendingUpdate();
}

void KelvaneAudioProcessor::closeInputs()
{
    mappingNews->removeChangeListener (&mappingNewsListener);

    closeInput (controllerInput);
    for (auto& port : extraPorts)
        closeExtraPort (*port);
    extraPorts.clear();
    closeInput (notesInput);
    closeInput (tb03Input);
}

void KelvaneAudioProcessor::PortReopen::handleAsyncUpdate()
{
    owner.reopenPatternPort();
    owner.openTb03Ports();
    owner.applyMachineRoutes();
    owner.openMainPortFromSession();
    owner.refreshControllerPorts();
}

//==============================================================================
// Machine routes and clock

void KelvaneAudioProcessor::setUpTd3Lane()
{
    // The TD-3-MO's notes share the unit link's output with its SysEx and
    // clock: the sender writes each message through the link, under the
    // link's output lock, and opens no port of its own.
    td3Sender.useSendFunction ([this] (const juce::MidiMessage& m)
                               { unitConnection.sendToOutput (m); },
                               "TD-3-MO midi out",
                               "@sink");
}

void KelvaneAudioProcessor::applyMachineRoutes()
{
    zarn::SessionSetup s;
    {
        const juce::ScopedLock sl (sessionLock);
        s = session;
    }

    if (td3Sender.getIdentifier().isEmpty())
        setUpTd3Lane();

    // The delay of a restored session reaches the clock and the TD-3-MO lane
    // here, the other senders as their ports are chosen.
    td3Sender.setOffsetMs (s.clockDelayMs);
    clockSender.setDelayMs (s.clockDelayMs);

    const bool standalone = isStandalone();
    tb03NoteRoute.store (s.sendToTb03 && standalone);
    td3NoteRoute.store (s.sendToTd3 && standalone);
    if (s.td3Controller && ! td3KnobMirror.load())
        td3MirrorResend.store (true);
    td3KnobMirror.store (s.td3Controller);
    td3CutoffAlways.store (s.td3ReceivesTb03);
    if (s.tb03Controller && ! tb03KnobMirror.load())
        tb03MirrorResend.store (true);
    tb03KnobMirror.store (s.tb03Controller);

    const auto unitOutput = unitConnection.hasOutput() ? unitConnection.getOutputIdentifier() : juce::String();
    const auto passed = passingTargets (s.clockTargets, unitOutput, s.tb03OutputIdentifier);

    juce::String key;
    for (const auto& t : passed)
        key << t.identifier << "\n";
    if (key == machineRouteStatus)
        return;
    machineRouteStatus = key;

    bool toUnit = false, toTb03 = false;
    std::vector<zarn::device::ClockSender::Target> outputs;
    for (const auto& t : passed)
    {
        if (t.identifier == "@td3")
            toUnit = true;
        else if (t.identifier == "@tb03")
            toTb03 = true;
        else if (t.identifier.isNotEmpty() && ! t.identifier.startsWith ("@"))
            outputs.push_back ({ t.identifier, t.name });
    }
    clockSender.setDestinations (toUnit, toTb03, outputs);

    juce::StringArray parts, waiting;
    if (toUnit)
        parts.add ("TD-3-MO midi out");
    if (toTb03)
        parts.add ("TB-03 midi out");
    for (const auto& o : clockSender.outputStates())
        (o.open ? parts : waiting).add (o.name);

    auto line = "MIDI clock to: " + (parts.isEmpty() ? juce::String ("nothing") : parts.joinIntoString (", "));
    if (! waiting.isEmpty())
        line << "; waiting for " << waiting.joinIntoString (", ");
    zarn::logging::compose (line);
}

juce::String KelvaneAudioProcessor::choosePatternPort (const juce::MidiDeviceInfo& device)
{
    if (! isStandalone())
        return {};

    int clockDelay;
    {
        const juce::ScopedLock sl (sessionLock);
        clockDelay = session.clockDelayMs;
    }
    patternPortSender.setOffsetMs (clockDelay);
    patternPortSender.choose (device);

    {
        const juce::ScopedLock sl (sessionLock);
        session.patternPortIdentifier = device.identifier;
        session.patternPortName = device.identifier.isEmpty() ? juce::String() : device.name;
    }
    if (! closing.load())
        hostDirty.userChange();

    if (device.identifier.isEmpty() || patternPortSender.isOpen())
        return {};

    const auto problem = "Pattern port could not be opened: " + device.name + " (" + device.identifier + ")";
    zarn::logging::compose (problem);
    return problem;
}

void KelvaneAudioProcessor::reopenPatternPort()
{
    juce::MidiDeviceInfo device;
    int clockDelay;
    {
        const juce::ScopedLock sl (sessionLock);
        if (isStandalone())
            device = { session.patternPortName, session.patternPortIdentifier };
        clockDelay = session.clockDelayMs;
    }

    // The system numbers a device anew when it is plugged in again: a saved
    // port that is not there under its identifier is found by its name.
    if (device.identifier.isNotEmpty())
    {
        if (const auto present = zarn::device::findPort (midiDevices->getOutputs(), device.identifier, device.name);
            present && present->identifier != device.identifier)
        {
            device = *present;
            const juce::ScopedLock sl (sessionLock);
            session.patternPortIdentifier = device.identifier;
            session.patternPortName = device.name;
        }
    }

    patternPortSender.setOffsetMs (clockDelay);
    if (device.identifier != patternPortSender.getIdentifier())
        patternPortSender.choose (device);
    else if (patternPortSender.getIdentifier().isNotEmpty() && ! patternPortSender.isOpen())
        patternPortSender.openChosen();
}

void KelvaneAudioProcessor::setClockOut (bool on)
{
    const bool effective = on && isStandalone();
    int clockDelay;
    {
        const juce::ScopedLock sl (sessionLock);
        session.clockOut = effective;
        clockDelay = session.clockDelayMs;
    }
    clockSender.setDelayMs (clockDelay);
    clockSender.setEnabled (effective);

    if (! closing.load())
        hostDirty.userChange();
    sendChangeMessage(); // the pattern page's clock-out lamp
}

void KelvaneAudioProcessor::setClockDelay (int ms)
{
    const int clockDelay = juce::jlimit (-100, 300, ms);
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.clockDelayMs == clockDelay)
            return;
        session.clockDelayMs = clockDelay;
    }

    // The clock and every note sender move together, so that notes and clock
    // stay in time with each other on every unit.
    clockSender.setDelayMs (clockDelay);
    tb03Sender.setOffsetMs (clockDelay);
    patternPortSender.setOffsetMs (clockDelay);
    td3Sender.setOffsetMs (clockDelay);

    markChanged();
}

std::vector<zarn::SessionState::ClockTarget> KelvaneAudioProcessor::getClockTargets() const
{
    const juce::ScopedLock sl (sessionLock);
    return session.clockTargets;
}

void KelvaneAudioProcessor::setClockTargets (const std::vector<zarn::SessionState::ClockTarget>& targets)
{
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.clockTargets == targets)
            return;
        session.clockTargets = targets;
    }
    applyMachineRoutes();
    if (! closing.load())
        hostDirty.userChange();
}

//==============================================================================
// Finding the unit and reopening saved ports

juce::String KelvaneAudioProcessor::lockOntoUnit()
{
    juce::StringArray notes;

    const auto lockOn = [&] (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& direction, bool input)
    {
        std::optional<juce::MidiDeviceInfo> candidate;
        for (const auto& d : devices)
        {
            if (! namedLikeTd3Mo (d.name))
                continue;
            if (candidate)
            {
                notes.add ("several MIDI " + direction + "s are named TD-3-MO, so none was chosen: pick one in midi");
                return;
            }
            candidate = d;
        }
        if (! candidate)
            return;

        if (input ? unitConnection.openInput (*candidate) : unitConnection.openOutput (*candidate))
        {
            {
                const juce::ScopedLock sl (sessionLock);
                (input ? session.midiInputIdentifier : session.midiOutputIdentifier) = candidate->identifier;
                (input ? session.midiInputName : session.midiOutputName) = candidate->name;
            }
            if (! closing.load())
                hostDirty.triggerAsyncUpdate();
        }

        if (input ? unitConnection.hasInput() : unitConnection.hasOutput())
        {
            notes.add ("MIDI " + direction + " \"" + candidate->name + "\"");
            zarn::logging::compose ("Locked onto the TD-3-MO: MIDI " + direction + " \"" + candidate->name + "\"");
        }
    };

    if (! unitConnection.hasInput())
        lockOn (midiDevices->getInputs(), "in", true);
    if (! unitConnection.hasOutput())
        lockOn (midiDevices->getOutputs(), "out", false);

    if (notes.isEmpty())
        return {};
    return "Found the TD-3-MO: " + notes.joinIntoString ("; ") + ".";
}

KelvaneAudioProcessor::ReopenReport KelvaneAudioProcessor::reopenSavedPorts()
{
    zarn::SessionSetup s;
    {
        const juce::ScopedLock sl (sessionLock);
        s = session;
    }

    clockSender.setDelayMs (s.clockDelayMs);
    openTb03Ports();
    applyMachineRoutes();
    clockSender.setEnabled (s.clockOut && isStandalone());
    reopenPatternPort();

    const auto notConnected = [] (const juce::String& word, const juce::String& name)
    {
        return "Saved MIDI " + word + " \"" + name + "\" is not connected. Plug the unit in and press rescan, or choose another port.";
    };

    // A saved port found by its name (the system numbered it anew when it
    // was plugged in again) becomes the session's port.
    const auto followPort = [this] (bool input, const juce::MidiDeviceInfo& device)
    {
        {
            const juce::ScopedLock sl (sessionLock);
            auto& identifier = input ? session.midiInputIdentifier : session.midiOutputIdentifier;
            if (identifier == device.identifier)
                return;
            identifier = device.identifier;
            (input ? session.midiInputName : session.midiOutputName) = device.name;
        }
        if (! closing.load())
            hostDirty.triggerAsyncUpdate();
    };

    juce::String inputProblem, outputProblem;
    if (s.midiInputIdentifier.isNotEmpty() && s.midiInputIdentifier != (unitConnection.hasInput() ? unitConnection.getInputIdentifier() : juce::String()))
    {
        const auto device = zarn::device::findPort (midiDevices->getInputs(), s.midiInputIdentifier, s.midiInputName);
        if (! device || ! unitConnection.openInput (*device))
            inputProblem = notConnected ("input", s.midiInputName);
        else
            followPort (true, *device);
    }
    if (s.midiOutputIdentifier.isNotEmpty() && s.midiOutputIdentifier != (unitConnection.hasOutput() ? unitConnection.getOutputIdentifier() : juce::String()))
    {
        const auto device = zarn::device::findPort (midiDevices->getOutputs(), s.midiOutputIdentifier, s.midiOutputName);
        if (! device || ! unitConnection.openOutput (*device))
            outputProblem = notConnected ("output", s.midiOutputName);
        else
            followPort (false, *device);
    }

    openMainPortFromSession();
    refreshControllerPorts();

    if (s.notesInputIdentifier.isNotEmpty() && notesInput == nullptr && isStandalone())
        if (const auto device = zarn::device::findPort (midiDevices->getInputs(), s.notesInputIdentifier, s.notesInputName))
            (void) chooseNotesInput (*device, false);

    ReopenReport report;
    report.lockOn = lockOntoUnit();

    juce::StringArray problems;
    if (! unitConnection.hasInput() && inputProblem.isNotEmpty())
        problems.add (inputProblem);
    if (! unitConnection.hasOutput() && outputProblem.isNotEmpty())
        problems.add (outputProblem);
    report.problems = problems.joinIntoString ("\n");
    return report;
}
