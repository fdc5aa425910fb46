#include "core/device/DeviceConnection.h"

#include "core/protocol/Td3Dump.h"

#include <algorithm>
#include <array>
#include <iterator>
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

/** The slot (0-63) that a dump request or a pattern dump names in its bytes
    8-9; -1 for any other message. */
int namedSlot (const std::vector<u8>& b)
{
    static constexpr u8 head[] { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A };
    if (b.size() < 10 || ! std::equal (std::begin (head), std::end (head), b.begin()) || (b[7] != 0x77 && b[7] != 0x78))
        return -1;
    if (b[8] > 3 || b[9] > 15)
        return -1;
    return b[8] * 16 + b[9];
}

juce::String slotName (int slot)
{
    return "group " + juce::String (slot / 16 + 1) + ", pattern " + juce::String (slot % 16 + 1);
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

    // A message that expects nothing cannot take a late reply.
    if (isOutOfStep() && expecting != Expecting::nothing)
        sendCheck();
    else
        sendNow();
    return true;
}

void DeviceConnection::sendNow()
{
    holdingBack = false;
    checkBytes.clear();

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

void DeviceConnection::sendCheck()
{
    // The check reads a slot whose reply nothing else can be: not one that a
    // request still waiting for its reply names, nor the one the held request
    // names. Should every slot be taken, the oldest of those requests is
    // forgotten first: its reply is long overdue.
    int slot = -1;
    while (slot < 0)
    {
        std::array<bool, 64> taken {};
        const auto mark = [&taken] (const std::vector<u8>& b)
        {
            if (const auto s = namedSlot (b); s >= 0)
                taken[(size_t) s] = true;
        };
        mark (pendingBytes);
        for (const auto& r : unanswered)
            mark (r.bytes);
        for (int s = 0; s < 64 && slot < 0; ++s)
            if (! taken[(size_t) s])
                slot = s;
        if (slot < 0)
            unanswered.pop_front();
    }

    checkBytes = *protocol::td3DumpRequest (slot / 16, slot % 16);
    holdingBack = true;
    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (checkBytes.data(), (int) checkBytes.size()));
    }
    deliver ({ DeviceEvent::Kind::sent,
               checkBytes,
               Expecting::nothing,
               "Sent to " + quoted (outputName) + ": a read of " + slotName (slot)
                   + ", to be sure that every late reply is in before the next request goes out." });

    timeoutMs = timing.replyTimeoutMs;
    startTimer (timing.replyTimeoutMs);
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
    if (holdingBack && answers (message, Expecting::patternDump, checkBytes))
    {
        // The unit answers in order: everything sent before the check has
        // been answered by now.
        stopTimer();
        const auto slot = namedSlot (checkBytes);
        unanswered.clear();
        deliver ({ DeviceEvent::Kind::unmatched,
                   message,
                   Expecting::nothing,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (slot)
                       + " that checked for late replies: every earlier reply is in." });
        sendNow();
        return;
    }

    if (dropLateReply (message))
        return;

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

bool DeviceConnection::dropLateReply (const std::vector<u8>& message)
{
    // Only the request it answers stops waiting: an older one whose reply is
    // still missing keeps the link out of step.
    const auto late = std::find_if (unanswered.begin(),
                                    unanswered.end(),
                                    [&message] (const Request& r) { return answers (message, r.expecting, r.bytes); });
    if (late == unanswered.end())
        return false;

    const auto bytes = late->bytes;
    unanswered.erase (late);
    deliver ({ DeviceEvent::Kind::unmatched,
               message,
               Expecting::nothing,
               "On " + quoted (inputName) + ", a late reply to " + hex (bytes)
                   + ", which had already timed out. Dropped: it is not taken for another request." });
    return true;
}

void DeviceConnection::timerCallback()
{
    stopTimer();
    if (holdingBack)
    {
        checkTimedOut();
        return;
    }
    if (! isRequestPending())
        return;

    const auto text = "No reply within " + juce::String (timeoutMs) + " ms. Sent " + hex (pendingBytes) + " to "
                      + quoted (outputName) + ", listening on " + quoted (inputName) + " for "
                      + shownName (pendingExpecting)
                      + ". The unit may not answer this message, or may be on another port.";
    unanswered.push_back ({ std::exchange (pendingBytes, {}), std::exchange (pendingExpecting, Expecting::nothing) });
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text });
}

void DeviceConnection::checkTimedOut()
{
    // The unit does not answer: the held request is not sent, since a late
    // reply could still be taken for its answer. The check's own reply may
    // come later, so it waits like any timed-out request.
    const auto slot = namedSlot (checkBytes);
    unanswered.push_back ({ std::exchange (checkBytes, {}), Expecting::patternDump });
    holdingBack = false;
    const auto held = std::exchange (pendingBytes, {});
    pendingExpecting = Expecting::nothing;
    fail ("Nothing sent: the unit did not answer a read of " + slotName (slot) + " within " + juce::String (timeoutMs)
              + " ms either (sent to " + quoted (outputName) + ", listening on " + quoted (inputName)
              + "), a check that no late reply is still on its way. So " + hex (held)
              + " was not sent: a late reply could have been taken for its answer. The unit may not answer this message, or may be on another port.",
          held);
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
