#include "core/device/DeviceConnection.h"

#include "core/protocol/Td3Dump.h"

#include <cmath>
#include <utility>

namespace zarn::device
{
namespace
{
juce::String hex (const std::vector<u8>& bytes)
{
    return juce::String (protocol::toHex (bytes));
}

juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}
} // namespace

DeviceConnection::DeviceConnection (std::shared_ptr<MidiDeviceProvider> p)
    : provider (std::move (p)), self (this)
{
    jassert (provider != nullptr);
}

DeviceConnection::~DeviceConnection()
{
    stopTimer();
    closeInput();
    closeOutput();
    masterReference.clear();
}

bool DeviceConnection::openInput (const juce::MidiDeviceInfo& device)
{
    closeInput();
    if (device.identifier.isEmpty())
        return true;

    input = provider->openInput (device.identifier, *this);
    if (input == nullptr)
    {
        fail ("Could not open MIDI input " + quoted (device.name) + " (id " + device.identifier
              + "). It may have been unplugged; press rescan (midi panel).");
        return false;
    }

    inputName = device.name;
    inputIdentifier = device.identifier;
    input->start();
    return true;
}

bool DeviceConnection::openOutput (const juce::MidiDeviceInfo& device)
{
    closeOutput();
    if (device.identifier.isEmpty())
        return true;

    auto opened = provider->openOutput (device.identifier);
    if (opened == nullptr)
    {
        fail ("Could not open MIDI output " + quoted (device.name) + " (id " + device.identifier
              + "). It may have been unplugged; press rescan (midi panel).");
        return false;
    }

    {
        const juce::ScopedLock sl (outputLock);
        output = std::move (opened);
    }
    outputName = device.name;
    outputIdentifier = device.identifier;
    return true;
}

void DeviceConnection::closeInput()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }
    inputName.clear();
    inputIdentifier.clear();
}

void DeviceConnection::closeOutput()
{
    std::unique_ptr<MidiOutputPort> closing;
    {
        const juce::ScopedLock sl (outputLock);
        closing = std::move (output);
    }
    closing.reset();
    outputName.clear();
    outputIdentifier.clear();
}

bool DeviceConnection::send (const std::vector<u8>& bytes, Expecting expecting)
{
    if (output == nullptr)
    {
        fail ("Nothing sent: no MIDI output is chosen.", bytes);
        return false;
    }
    if (input == nullptr)
    {
        fail ("Nothing sent: no MIDI input is chosen, so a reply could not be heard.", bytes);
        return false;
    }
    if (isRequestPending())
    {
        fail ("Nothing sent: still waiting for " + shownName (pendingExpecting) + " to " + hex (pendingBytes)
                  + ". Wait for it to arrive or time out.",
              bytes);
        return false;
    }
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
    {
        fail ("Nothing sent: not a complete SysEx message (" + hex (bytes) + ").", bytes);
        return false;
    }

    pendingExpecting = expecting;
    pendingBytes = bytes;

    if (isHoldingStale())
    {
        const auto quietLeft = staleSinceMs + timing.quietPeriodMs - juce::Time::getMillisecondCounterHiRes();
        if (quietLeft > 0.0)
        {
            holdingBack = true;
            startTimer (juce::jmax (1, (int) std::ceil (quietLeft)));
            return true;
        }
    }

    sendNow();
    return true;
}

void DeviceConnection::sendNow()
{
    holdingBack = false;
    forgetStale();

    // Held back, the request may find a port gone when its time comes.
    const auto bytes = std::exchange (pendingBytes, {});
    const auto expecting = std::exchange (pendingExpecting, Expecting::nothing);
    if (output == nullptr || input == nullptr)
    {
        stopTimer();
        fail (output == nullptr ? "Nothing sent: no MIDI output is chosen."
                                : "Nothing sent: no MIDI input is chosen, so a reply could not be heard.",
              bytes);
        return;
    }

    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

    deliver ({ DeviceEvent::Kind::sent, bytes, Expecting::nothing, "Sent to " + quoted (outputName) });

    pendingExpecting = expecting;
    pendingBytes = bytes;
    timeoutMs = timing.replyTimeoutMs;
    startTimer (timing.replyTimeoutMs);
}

void DeviceConnection::forgetStale()
{
    staleExpecting = Expecting::nothing;
    staleBytes.clear();
}

void DeviceConnection::sendRealtime (u8 byte)
{
    const juce::ScopedLock sl (outputLock);
    if (output != nullptr)
        output->sendMessageNow (juce::MidiMessage ((int) byte));
}

void DeviceConnection::sendToOutput (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (outputLock);
    if (output != nullptr)
        output->sendMessageNow (message);
}

void DeviceConnection::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isSysEx())
        return;

    const auto* data = message.getRawData();
    std::vector<u8> bytes (data, data + message.getRawDataSize());
    juce::MessageManager::callAsync ([link = self, received = std::move (bytes)] {
        if (auto* c = link.get())
            c->matchIncoming (received);
    });
}

void DeviceConnection::matchIncoming (const std::vector<u8>& message)
{
    if (isHoldingStale() && answers (message, staleExpecting, staleBytes))
    {
        const auto late = staleBytes;
        forgetStale();
        deliver ({ DeviceEvent::Kind::unmatched,
                   message,
                   Expecting::nothing,
                   "On " + quoted (inputName) + ", a late reply to " + hex (late)
                       + ", which had already timed out. Dropped: it is not taken for another request." });
        if (holdingBack)
        {
            stopTimer();
            sendNow();
        }
        return;
    }

    // A request held back has not gone out, so nothing can answer it yet.
    if (holdingBack || ! answers (message, pendingExpecting, pendingBytes))
    {
        deliver ({ DeviceEvent::Kind::unmatched,
                   message,
                   Expecting::nothing,
                   "On " + quoted (inputName)
                       + ", not matched to a pending request (a multi-message dump arrives this way after its first message)" });
        return;
    }

    stopTimer();
    const auto expected = pendingExpecting;
    pendingExpecting = Expecting::nothing;
    pendingBytes.clear();
    deliver ({ DeviceEvent::Kind::reply, message, expected, "Reply on " + quoted (inputName) });
}

void DeviceConnection::timerCallback()
{
    stopTimer();
    if (holdingBack)
    {
        sendNow();
        return;
    }
    if (! isRequestPending())
        return;

    const auto text = "No reply within " + juce::String (timeoutMs) + " ms. Sent " + hex (pendingBytes) + " to "
                      + quoted (outputName) + ", listening on " + quoted (inputName) + " for "
                      + shownName (pendingExpecting)
                      + ". The unit may not answer this message, or may be on another port.";
    staleExpecting = std::exchange (pendingExpecting, Expecting::nothing);
    staleBytes = std::exchange (pendingBytes, {});
    staleSinceMs = juce::Time::getMillisecondCounterHiRes();
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text });
}

void DeviceConnection::deliver (DeviceEvent event)
{
    if (onEvent)
        onEvent (event);
}

void DeviceConnection::fail (const juce::String& text, const std::vector<u8>& refused)
{
    deliver ({ DeviceEvent::Kind::failed, refused, Expecting::nothing, text });
}

} // namespace zarn::device
