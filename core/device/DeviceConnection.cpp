#include "core/device/DeviceConnection.h"

#include "core/protocol/Td3Dump.h"

#include <algorithm>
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

int DeviceConnection::checkSlot() const
{
    // Where a reply of each slot would first match an owed request; a slot
    // no owed request can take a reply of is told apart at once. The held
    // request's own slot is never read, so that its reply stays its own.
    const auto held = namedSlot (pendingBytes);
    const auto firstOwing = [this] (int slot)
    {
        const std::vector<u8> reply { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, (u8) (slot / 16), (u8) (slot % 16), 0xF7 };
        for (std::size_t i = 0; i < owed.size(); ++i)
            if (namedSlot (owed[i].bytes) == slot || answers (reply, owed[i].expecting, owed[i].bytes))
                return i;
        return owed.size();
    };

    int best = -1;
    std::size_t bestAt = 0;
    for (int s = 0; s < 64; ++s)
    {
        if (s == held)
            continue;
        const auto at = firstOwing (s);
        if (best < 0 || at > bestAt)
        {
            best = s;
            bestAt = at;
        }
    }
    return best;
}

void DeviceConnection::sendCheck()
{
    const auto slot = checkSlot();
    const auto bytes = *protocol::td3DumpRequest (slot / 16, slot % 16);
    owed.push_back ({ bytes, Expecting::patternDump });
    holdingBack = true;
    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }
    deliver ({ DeviceEvent::Kind::sent,
               bytes,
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
    if (matchOwed (message))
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

bool DeviceConnection::matchOwed (const std::vector<u8>& message)
{
    // The oldest owed request the message can answer. The unit answers in
    // order, so the message answers that one or a later one, and none before
    // it will be answered any more: they stop being owed with it.
    const auto match = std::find_if (owed.begin(), owed.end(), [&message] (const Request& r)
                                     { return answers (message, r.expecting, r.bytes); });
    if (match == owed.end())
        return false;

    const bool last = std::next (match) == owed.end();
    const auto answered = *match;
    const auto check = owed.back();
    owed.erase (owed.begin(), std::next (match));

    if (holdingBack && last)
    {
        // The check's own reply: everything sent before it has been answered.
        stopTimer();
        deliver ({ DeviceEvent::Kind::unmatched,
                   message,
                   Expecting::nothing,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (namedSlot (answered.bytes))
                       + " that checked for late replies: every earlier reply is in." });
        sendNow();
        return true;
    }

    if (holdingBack && answers (message, check.expecting, check.bytes))
    {
        // A late reply, or the check's own reply with an owed one never to
        // come: the two cannot be told apart, so neither is assumed. Another
        // check goes out, chosen among what is still owed.
        deliver ({ DeviceEvent::Kind::unmatched,
                   message,
                   Expecting::nothing,
                   "On " + quoted (inputName) + ", a reply that is either the late reply to " + hex (answered.bytes)
                       + " or the reply to the read of " + slotName (namedSlot (check.bytes))
                       + " that checked for late replies: they cannot be told apart, so it is dropped and the unit is asked again." });
        sendCheck();
        return true;
    }

    deliver ({ DeviceEvent::Kind::unmatched,
               message,
               Expecting::nothing,
               "On " + quoted (inputName) + ", a late reply to " + hex (answered.bytes)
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
    owed.push_back ({ std::exchange (pendingBytes, {}), std::exchange (pendingExpecting, Expecting::nothing) });
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text });
}

void DeviceConnection::checkTimedOut()
{
    // The unit does not answer: the held request is not sent, since a late
    // reply could still be taken for its answer. The check's own reply may
    // come later: it stays owed like any timed-out request.
    const auto slot = namedSlot (owed.back().bytes);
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
