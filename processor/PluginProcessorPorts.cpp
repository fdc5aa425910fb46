// The unit link's ports: opening the saved ones again and finding the unit by
// its name. Message thread.

#include "processor/PluginProcessor.h"

namespace
{
/** A device named like the unit: "TD-3-MO", "TD 3 MO", "td3_mo (2)". */
bool namedLikeTheUnit (const juce::String& name)
{
    // "td3_mo (2)" becomes "td3mo(2)" and matches; a plain "TD-3" becomes "td3" and does not. The
    // lowercasing is needed because contains is case-sensitive.
    return name.toLowerCase().removeCharacters (" -_").contains ("td3mo");
}

std::optional<juce::MidiDeviceInfo> withIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& d : devices)
        if (d.identifier == identifier)
            return d;
    return std::nullopt;
}
} // namespace

// Fills in a direction that has no open port by searching the device names, and leaves an open
// port alone. The match it opens is also written to the session, so reopenSavedPorts can find it
// later by its identifier. Returns an empty string when neither direction gave a note.
juce::String KelvaneAudioProcessor::lockOntoUnit()
{
    juce::StringArray notes;

    const auto lockOn = [this, &notes] (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& direction, bool isInput)
    {
        std::optional<juce::MidiDeviceInfo> candidate;
        for (const auto& d : devices)
        {
            if (! namedLikeTheUnit (d.name))
                continue;
            // A second match ends the search before anything is opened or stored: the name cannot
            // tell two units apart, so the choice stays with the user.
            if (candidate.has_value())
            {
                notes.add ("several MIDI " + direction + "s are named TD-3-MO, so none was chosen: pick one in midi");
                return;
            }
            candidate = d;
        }
        if (! candidate.has_value())
            return;

        if (isInput ? unitConnection.openInput (*candidate) : unitConnection.openOutput (*candidate))
        {
            {
                // Held for the two assignments alone; the port is already open and the host is
                // told after the release.
                const juce::ScopedLock sl (sessionLock);
                (isInput ? session.midiInputIdentifier : session.midiOutputIdentifier) = candidate->identifier;
                (isInput ? session.midiInputName : session.midiOutputName) = candidate->name;
            }
            if (! closing.load())
                hostDirty.triggerAsyncUpdate();
        }

        if (isInput ? unitConnection.hasInput() : unitConnection.hasOutput())
        {
            const auto note = "MIDI " + direction + " \"" + candidate->name + "\"";
            notes.add (note);
            zarn::logging::compose ("Locked onto the TD-3-MO: " + note);
        }
    };

    if (! unitConnection.hasInput())
        lockOn (midiDevices->getInputs(), "in", true);
    if (! unitConnection.hasOutput())
        lockOn (midiDevices->getOutputs(), "out", false);

    return notes.isEmpty() ? juce::String() : "Found the TD-3-MO: " + notes.joinIntoString ("; ") + ".";
}

// The saved identifiers are tried before the search by name, because lockOntoUnit skips a
// direction that already has a port. In the other order, a device that merely matches by name
// could replace the saved choice in the session.
KelvaneAudioProcessor::ReopenedPorts KelvaneAudioProcessor::reopenSavedPorts()
{
    juce::String inputId, inputName, outputId, outputName;
    {
        const juce::ScopedLock sl (sessionLock);
        inputId = session.midiInputIdentifier;
        inputName = session.midiInputName;
        outputId = session.midiOutputIdentifier;
        outputName = session.midiOutputName;
    }

    const auto notConnected = [] (const juce::String& direction, const juce::String& name)
    {
        return "Saved MIDI " + direction + " \"" + name + "\" is not connected. Plug the unit in and press rescan, or choose another port.";
    };

    // A saved port is found again by its identifier only.
    juce::String inputProblem, outputProblem;
    // An empty identifier means there is no saved port to look for. One equal to the open port's
    // is skipped too, so calling this again leaves that connection alone.
    if (inputId.isNotEmpty() && inputId != unitConnection.getInputIdentifier())
    {
        if (const auto device = withIdentifier (midiDevices->getInputs(), inputId))
            unitConnection.openInput (*device);
        else
            inputProblem = notConnected ("input", inputName);
    }
    if (outputId.isNotEmpty() && outputId != unitConnection.getOutputIdentifier())
    {
        if (const auto device = withIdentifier (midiDevices->getOutputs(), outputId))
            unitConnection.openOutput (*device);
        else
            outputProblem = notConnected ("output", outputName);
    }

    ReopenedPorts result;
    result.lockNote = lockOntoUnit();

    juce::StringArray problems;
    // The message is dropped when lockOntoUnit has opened another port for this direction, for
    // example the same unit under a new identifier.
    if (inputProblem.isNotEmpty() && ! unitConnection.hasInput())
        problems.add (inputProblem);
    if (outputProblem.isNotEmpty() && ! unitConnection.hasOutput())
        problems.add (outputProblem);
    result.problems = problems.joinIntoString ("\n");
    return result;
}
