#include "core/device/DeviceConnection.h"

#include "core/protocol/Td3Dump.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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

/** A dump request of one slot, waiting for its dump: the reply says by its
    bytes what the slot holds, so a reply unlike every message kept is new. */
bool readsASlot (const std::vector<u8>& request, Expecting expecting)
{
    return expecting == Expecting::patternDump && request.size() == 11 && request[7] == 0x77 && namedSlot (request) >= 0;
}

/** A message of each kind that answers the request. */
std::vector<std::vector<u8>> repliesTo (const std::vector<u8>& request, Expecting expecting)
{
    switch (expecting)
    {
        case Expecting::identityReply:
            return { { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7 } };
        case Expecting::behringerSysEx:
            return { { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01, 0x00, 0x00, 0xF7 }, { 0xF0, 0x00, 0x20, 0x32, 0xF7 } };
        case Expecting::patternDump:
            if (request.size() >= 11)
                return { { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, request[8], request[9], 0xF7 } };
            return { { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, 0xF7 } };
        case Expecting::nothing:
            break;
    }
    return {};
}

/** Some message could answer both requests. */
bool mayShareAReply (const std::vector<u8>& a, Expecting ea, const std::vector<u8>& b, Expecting eb)
{
    const auto anyAnswers = [] (const std::vector<std::vector<u8>>& replies, Expecting e, const std::vector<u8>& request)
    { return std::any_of (replies.begin(), replies.end(), [&] (const std::vector<u8>& r)
                          { return answers (r, e, request); }); };
    return anyAnswers (repliesTo (a, ea), eb, b) || anyAnswers (repliesTo (b, eb), ea, a);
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
    asking = false;
    checkAnswered = false;

    // A message that expects nothing cannot take a late reply.
    if (expecting == Expecting::nothing)
    {
        sendNow();
        return true;
    }

    waiting = Waiting::settling;
    proceed();
    rearm();
    return true;
}

void DeviceConnection::proceed()
{
    if (waiting != Waiting::settling && waiting != Waiting::copies)
        return;

    // Out of step, the request waits for a check; once the check's reply is
    // in, only an owed request whose late reply could be taken for this
    // one's still holds it back, until what it settles has settled.
    const auto wanted = pending();
    if (! checkAnswered)
    {
        if (! owed.empty())
        {
            waiting = Waiting::settling;
            if (! checkAfterSettling)
                sendCheck();
            return;
        }
    }
    else if (std::any_of (owed.begin(), owed.end(), [&wanted] (const Request& r)
                          { return mayShareAReply (r.bytes, r.expecting, wanted.bytes, wanted.expecting); }))
    {
        waiting = Waiting::settling;
        return;
    }

    // A read is told from a copy by the bytes its reply brings; anything
    // else (a write's status, the same after every write) only by waiting
    // until no copy of an earlier one can come.
    if (! readsASlot (wanted.bytes, wanted.expecting) && copiesPassed (wanted) > now())
    {
        waiting = Waiting::copies;
        return;
    }
    sendNow();
}

void DeviceConnection::sendNow (bool again)
{
    waiting = Waiting::nothing;

    // Held back, the request may find a port gone when its time comes.
    const auto bytes = std::exchange (pendingBytes, {});
    const auto expecting = std::exchange (pendingExpecting, Expecting::nothing);
    if (output == nullptr || input == nullptr)
    {
        fail (output == nullptr ? "Nothing sent: no MIDI output is chosen."
                                : "Nothing sent: no MIDI input is chosen, so a reply could not be heard.",
              bytes);
        rearm();
        return;
    }

    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

    deliver ({ DeviceEvent::Kind::sent,
               bytes,
               Expecting::nothing,
               again ? "Sent to " + quoted (outputName)
                           + " again: the reply that came could not be told from a copy of an earlier one."
                     : "Sent to " + quoted (outputName) });

    pendingExpecting = expecting;
    pendingBytes = bytes;
    timeoutMs = timing.replyTimeoutMs;
    if (expecting != Expecting::nothing)
    {
        waiting = Waiting::reply;
        replyDue = now() + timing.replyTimeoutMs;
    }
    rearm();
}

int DeviceConnection::checkSlot() const
{
    // Where a reply of each slot would first match an owed request; a slot
    // no owed request can take a reply of is told apart at once, and better
    // still when no message kept is a dump of it (its reply could be a copy).
    // The held request's own slot is never read, so that its reply stays its
    // own.
    const auto held = namedSlot (pendingBytes);
    const auto firstOwing = [this] (int slot)
    {
        const std::vector<u8> reply { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, (u8) (slot / 16), (u8) (slot % 16), 0xF7 };
        for (std::size_t i = 0; i < owed.size(); ++i)
            if (namedSlot (owed[i].bytes) == slot || answers (reply, owed[i].expecting, owed[i].bytes))
                return i;
        return owed.size();
    };
    const auto t = now();
    const auto dumpKept = [this, t] (int slot)
    {
        return std::any_of (heard.begin(), heard.end(), [slot, t] (const Heard& h)
                            { return h.until > t && h.bytes.size() > 7 && h.bytes[7] == 0x78 && namedSlot (h.bytes) == slot; });
    };

    int best = -1;
    std::size_t bestAt = 0;
    bool bestKept = true;
    for (int s = 0; s < 64; ++s)
    {
        if (s == held)
            continue;
        const auto at = firstOwing (s);
        const auto kept = dumpKept (s);
        if (best < 0 || at > bestAt || (at == bestAt && bestKept && ! kept))
        {
            best = s;
            bestAt = at;
            bestKept = kept;
        }
    }
    return best;
}

void DeviceConnection::sendCheck()
{
    // Held back, the request may find a port gone when its check is due: it
    // fails as it would on its own.
    if (output == nullptr || input == nullptr)
    {
        sendNow();
        return;
    }

    const auto slot = checkSlot();
    const auto bytes = *protocol::td3DumpRequest (slot / 16, slot % 16);
    owed.push_back ({ bytes, Expecting::patternDump, ++lastId });
    waiting = Waiting::check;
    asking = false;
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
    replyDue = now() + timing.replyTimeoutMs;
    rearm();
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
    const bool maybeCopy = isKept (message);
    keep (message);

    if (maybeCopy)
    {
        // It may be the reply to what is out, or a copy of the same bytes
        // that came a moment ago: neither is assumed. It settles nothing.
        const auto out = waiting == Waiting::reply   ? std::optional<Request> (pending())
                         : waiting == Waiting::check ? std::optional<Request> (owed.back())
                                                     : std::nullopt;
        if (out.has_value() && answers (message, out->expecting, out->bytes))
        {
            asking = true;
            unmatched (message,
                       "On " + quoted (inputName) + ", a reply that is either the reply to " + hex (out->bytes)
                           + " or another copy of one that came less than " + juce::String (timing.copyWindowMs)
                           + " ms before (the unit may be connected twice): they cannot be told apart, so it is dropped and the unit is asked again once no copy can still come.");
        }
        else
        {
            unmatched (message,
                       "On " + quoted (inputName)
                           + ", not matched to a pending request (a multi-message dump arrives this way after its first message)");
        }
        rearm();
        return;
    }

    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < owed.size(); ++i)
        if (answers (message, owed[i].expecting, owed[i].bytes))
            matches.push_back (i);

    if (! matches.empty())
        matchOwed (message, matches);
    else if (waiting == Waiting::reply && answers (message, pendingExpecting, pendingBytes))
        takeReply (message);
    else
        unmatched (message,
                   "On " + quoted (inputName)
                       + ", not matched to a pending request (a multi-message dump arrives this way after its first message)");

    settle();
    proceed();
    rearm();
}

void DeviceConnection::matchOwed (const std::vector<u8>& message, const std::vector<std::size_t>& matches)
{
    // The message answers one of the owed requests it can answer, none of
    // which the request out can share a reply with. Everything sent before
    // the one it answers has come, or comes within the copy window.
    const auto t = now();
    const auto first = owed[matches.front()];
    const bool checkOut = waiting == Waiting::check;
    const auto checkAt = owed.size() - 1;

    if (checkOut && matches.size() == 1 && matches.front() == checkAt)
    {
        // The check's own reply.
        const auto check = owed.back();
        owed.pop_back();
        checkAnswered = true;
        if (! owed.empty())
            settlings.push_back ({ t + timing.copyWindowMs, owed.back().id });
        waiting = Waiting::settling;
        unmatched (message,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (namedSlot (check.bytes))
                       + " that checked for late replies: every earlier reply is in"
                       + (owed.empty() || timing.copyWindowMs == 0 ? juce::String (".")
                                                                   : ", or comes within " + juce::String (timing.copyWindowMs) + " ms."));
        return;
    }

    if (checkOut && matches.back() == checkAt)
    {
        // A late reply, or the check's own reply with an owed one never to
        // come: the two cannot be told apart, so neither is assumed. Either
        // way every owed request up to the first it answers settles; another
        // check goes out once they have, chosen among what is still owed.
        const auto check = owed.back();
        settlings.push_back ({ t + timing.copyWindowMs, first.id });
        checkAfterSettling = true;
        waiting = Waiting::settling;
        unmatched (message,
                   "On " + quoted (inputName) + ", a reply that is either the late reply to " + hex (first.bytes)
                       + " or the reply to the read of " + slotName (namedSlot (check.bytes))
                       + " that checked for late replies: they cannot be told apart, so it is dropped and the unit is asked again.");
        return;
    }

    // A late reply. One that can answer a single owed request answers that
    // one; those before it settle.
    if (matches.size() == 1)
    {
        owed.erase (owed.begin() + (std::ptrdiff_t) matches.front());
        if (matches.front() > 0)
            settlings.push_back ({ t + timing.copyWindowMs, first.id });
    }
    else
    {
        settlings.push_back ({ t + timing.copyWindowMs, first.id });
    }
    unmatched (message,
               "On " + quoted (inputName) + ", a late reply to " + hex (first.bytes)
                   + ", which had already timed out. Dropped: it is not taken for another request.");
}

void DeviceConnection::takeReply (const std::vector<u8>& message)
{
    waiting = Waiting::nothing;
    asking = false;
    const auto expected = pendingExpecting;
    pendingExpecting = Expecting::nothing;
    pendingBytes.clear();
    deliver ({ DeviceEvent::Kind::reply, message, expected, "Reply on " + quoted (inputName) });
}

void DeviceConnection::unmatched (const std::vector<u8>& message, const juce::String& text)
{
    deliver ({ DeviceEvent::Kind::unmatched, message, Expecting::nothing, text });
}

void DeviceConnection::timerCallback()
{
    stopTimer();
    const auto next = nextDeadline();
    if (! next.has_value())
        return;

    timeFloor = std::max (timeFloor, *next);
    const auto t = now();
    settle();
    heard.erase (std::remove_if (heard.begin(), heard.end(), [t] (const Heard& h)
                                 { return h.until <= t; }),
                 heard.end());

    if ((waiting == Waiting::reply || waiting == Waiting::check) && replyDue <= t)
    {
        if (waiting == Waiting::check)
            checkTimedOut();
        else
            timedOut();
    }
    else if ((waiting == Waiting::reply || waiting == Waiting::check) && asking
             && copiesPassed (waiting == Waiting::reply ? pending() : owed.back()) <= t)
    {
        askAgain();
    }

    proceed();
    rearm();
}

void DeviceConnection::timedOut()
{
    const auto text = "No reply within " + juce::String (timeoutMs) + " ms. Sent " + hex (pendingBytes) + " to "
                      + quoted (outputName) + ", listening on " + quoted (inputName) + " for "
                      + shownName (pendingExpecting)
                      + ". The unit may not answer this message, or may be on another port.";
    owed.push_back ({ std::exchange (pendingBytes, {}), std::exchange (pendingExpecting, Expecting::nothing), ++lastId });
    waiting = Waiting::nothing;
    asking = false;
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text });
}

void DeviceConnection::askAgain()
{
    // No copy of what came can still come: whatever answers now is new.
    asking = false;
    if (waiting == Waiting::check)
    {
        // The check's reply may have been the message dropped: it stays owed,
        // and another check goes out.
        sendCheck();
        return;
    }
    sendNow (true);
}

void DeviceConnection::checkTimedOut()
{
    // The unit does not answer: the held request is not sent, since a late
    // reply could still be taken for its answer. The check's own reply may
    // come later: it stays owed like any timed-out request.
    const auto slot = namedSlot (owed.back().bytes);
    waiting = Waiting::nothing;
    asking = false;
    const auto held = std::exchange (pendingBytes, {});
    pendingExpecting = Expecting::nothing;
    fail ("Nothing sent: the unit did not answer a read of " + slotName (slot) + " within " + juce::String (timeoutMs)
              + " ms either (sent to " + quoted (outputName) + ", listening on " + quoted (inputName)
              + "), a check that no late reply is still on its way. So " + hex (held)
              + " was not sent: a late reply could have been taken for its answer. The unit may not answer this message, or may be on another port.",
          held);
}

double DeviceConnection::now() const
{
    return std::max (juce::Time::getMillisecondCounterHiRes(), timeFloor);
}

std::optional<double> DeviceConnection::nextDeadline() const
{
    std::optional<double> next;
    const auto consider = [&next] (double at)
    {
        if (! next.has_value() || at < *next)
            next = at;
    };

    for (const auto& s : settlings)
        consider (s.at);
    if (waiting == Waiting::reply || waiting == Waiting::check)
    {
        consider (replyDue);
        if (asking)
            consider (copiesPassed (waiting == Waiting::reply ? pending() : owed.back()));
    }
    if (waiting == Waiting::copies)
        consider (copiesPassed (pending()));
    return next;
}

void DeviceConnection::rearm()
{
    const auto next = nextDeadline();
    if (! next.has_value())
    {
        stopTimer();
        return;
    }
    const auto ms = std::ceil (*next - juce::Time::getMillisecondCounterHiRes());
    startTimer ((int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), ms));
}

void DeviceConnection::settle()
{
    const auto t = now();
    for (auto it = settlings.begin(); it != settlings.end();)
    {
        if (it->at > t)
        {
            ++it;
            continue;
        }
        const auto upTo = it->upTo;
        owed.erase (std::remove_if (owed.begin(), owed.end(), [upTo] (const Request& r)
                                    { return r.id <= upTo; }),
                    owed.end());
        it = settlings.erase (it);
        checkAfterSettling = false;
    }

    // One whose requests have all been answered meanwhile has nothing left
    // to wait for.
    const auto firstOwed = owed.empty() ? std::numeric_limits<std::uint64_t>::max() : owed.front().id;
    settlings.erase (std::remove_if (settlings.begin(), settlings.end(), [firstOwed] (const Settling& s)
                                     { return s.upTo < firstOwed; }),
                     settlings.end());
    if (settlings.empty())
        checkAfterSettling = false;
}

bool DeviceConnection::isKept (const std::vector<u8>& message) const
{
    const auto t = now();
    return std::any_of (heard.begin(), heard.end(), [&message, t] (const Heard& h)
                        { return h.until > t && h.bytes == message; });
}

void DeviceConnection::keep (const std::vector<u8>& message)
{
    const auto t = now();
    heard.erase (std::remove_if (heard.begin(), heard.end(), [t] (const Heard& h)
                                 { return h.until <= t; }),
                 heard.end());
    const auto until = t + timing.copyWindowMs;
    for (auto& h : heard)
    {
        if (h.bytes == message)
        {
            h.until = std::max (h.until, until);
            return;
        }
    }
    heard.push_back ({ message, until });
}

double DeviceConnection::copiesPassed (const Request& request) const
{
    const auto t = now();
    double passed = 0.0;
    for (const auto& h : heard)
        if (h.until > t && answers (h.bytes, request.expecting, request.bytes))
            passed = std::max (passed, h.until);
    return passed;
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
