/*
 * Keeps the listener list, hands out the shared provider, matches saved ports and gates input
 * callbacks. The listener list drives the subclass: its change from empty to one and back to empty
 * calls listenersChanged, and the subclass reports port changes through devicesChanged. The gate
 * works apart from this, with one mutex shared by opening, closing and delivery.
 */
#include "core/device/MidiDeviceProvider.h"

#include "core/device/JuceMidiDeviceProvider.h"

#include <algorithm>

namespace zarn::device
{
void MidiDeviceProvider::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    // Nulls and duplicates were turned away above, so a size of 1 here means the first listener
    // has just arrived.
    listeners.push_back (listener);
    if (listeners.size() == 1)
        listenersChanged (true);
}

void MidiDeviceProvider::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find (listeners.begin(), listeners.end(), listener);
    // An unknown listener leaves early; otherwise removing one from an empty list would signal the
    // last departure again.
    if (found == listeners.end())
        return;
    listeners.erase (found);
    if (listeners.empty())
        listenersChanged (false);
}

void MidiDeviceProvider::devicesChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A listener may remove itself (or another) while being told.
    const auto toTell = listeners;
    // Each pointer is looked up again in the live list before use, since a listener removed during
    // this round may already be destroyed. One added during the round waits for the next change.
    for (auto* l : toTell)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            l->midiDevicesChanged();
}

std::shared_ptr<MidiDeviceProvider> defaultMidiDeviceProvider()
{
    static std::mutex lock;
    // Weak, so this static does not keep the provider alive; once the last holder lets go, the
    // next call makes a new one.
    static std::weak_ptr<MidiDeviceProvider> shared;

    const std::lock_guard<std::mutex> guard (lock);
    auto provider = shared.lock();
    if (provider == nullptr)
    {
        provider = std::make_shared<JuceMidiDeviceProvider>();
        shared = provider;
    }
    return provider;
}

std::optional<juce::MidiDeviceInfo> findPort (const juce::Array<juce::MidiDeviceInfo>& available,
                                              const juce::String& identifier,
                                              const juce::String& name)
{
    // The whole list is searched by identifier before names count. With A and B both named Synth
    // and B saved, B is found although A comes first.
    if (identifier.isNotEmpty())
        for (const auto& d : available)
            if (d.identifier == identifier)
                return d;

    if (name.isNotEmpty())
        for (const auto& d : available)
            if (d.name == name)
                return d;

    return std::nullopt;
}

void MidiInputGate::open()
{
    const std::lock_guard<std::mutex> guard (lock);
    isOpen = true;
}

void MidiInputGate::close()
{
    const std::lock_guard<std::mutex> guard (lock);
    isOpen = false;
}

void MidiInputGate::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Held through the callback, not just while reading isOpen, so close() cannot return during a
    // delivery. The mutex is not recursive, so a callback must not close its own gate.
    const std::lock_guard<std::mutex> guard (lock);
    if (isOpen)
        callback.handleIncomingMidiMessage (source, message);
}

void MidiInputGate::handlePartialSysexMessage (juce::MidiInput* source,
                                               const juce::uint8* data,
                                               int numBytesSoFar,
                                               double timestamp)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (isOpen)
        callback.handlePartialSysexMessage (source, data, numBytesSoFar, timestamp);
}

} // namespace zarn::device
