#include "core/device/DeviceConnection.h"

#include "core/protocol/PatternWrite.h"
#include "core/protocol/Td3Dump.h"

#include <algorithm>
#include <array>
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

constexpr u8 unitHead[] { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A };

bool hasUnitHead (const std::vector<u8>& b, u8 command)
{
    return b.size() > 7 && std::equal (std::begin (unitHead), std::end (unitHead), b.begin()) && b[7] == command;
}

/** The slot (0-63) that a dump request or a pattern dump names in its bytes
    8-9; -1 for any other message. */
int namedSlot (const std::vector<u8>& b)
{
    if (b.size() < 10 || ! (hasUnitHead (b, 0x77) || hasUnitHead (b, 0x78)))
        return -1;
    if (b[8] > 3 || b[9] > 15)
        return -1;
    return b[8] * 16 + b[9];
}

bool isDump (const std::vector<u8>& b)
{
    return b.size() >= 10 && hasUnitHead (b, 0x78);
}

/** A dump request of one slot, waiting for its dump: the reply says by its
    bytes what the slot holds, so a reply unlike every message that came
    before is new. */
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
    return zarn::protocol::PatternWrite::slotName (slot / 16, slot % 16);
}

/** The slot a dump names, in words: "group 3, pattern 10", or "no slot of
    the unit" for an address outside its memory. */
juce::String slotOrNone (const std::vector<u8>& dump)
{
    const auto slot = namedSlot (dump);
    return slot >= 0 ? slotName (slot) : juce::String ("no slot of the unit");
}

/** "3 seconds", "300 ms". */
juce::String duration (int ms)
{
    if (ms < 1000)
        return juce::String (ms) + " ms";
    const auto seconds = ms / 1000.0;
    return (std::floor (seconds) == seconds ? juce::String ((int) seconds) : juce::String (seconds, 1)) + " seconds";
}

/** What a request was, in the user's words: "the read of group 1, pattern 5",
    "the write to group 1, pattern 5", or its bytes. */
juce::String requestInWords (const std::vector<u8>& request, Expecting expecting)
{
    if (readsASlot (request, expecting))
        return "the read of " + slotName (namedSlot (request));
    if (hasUnitHead (request, 0x78) && namedSlot (request) >= 0)
        return "the write to " + slotName (namedSlot (request));
    return hex (request);
}

/** The same for a status line, with no bytes: "a message to the unit" for
    anything but a read or a write of a slot. */
juce::String whatWasSent (const std::vector<u8>& request, Expecting expecting)
{
    if (readsASlot (request, expecting) || (hasUnitHead (request, 0x78) && namedSlot (request) >= 0))
        return requestInWords (request, expecting);
    return "a message to the unit";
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

void DeviceConnection::setClock (std::function<double()> newClock)
{
    clock = std::move (newClock);
    stopTimer();
    rearm();
}

bool DeviceConnection::send (const std::vector<u8>& bytes, Expecting expecting, ReplyUse use)
{
    if (output == nullptr)
    {
        fail ("Nothing sent: no MIDI output is chosen.",
              bytes,
              "Nothing sent for " + whatWasSent (bytes, expecting) + ": no MIDI output is chosen for the unit.");
        return false;
    }
    if (input == nullptr)
    {
        fail ("Nothing sent: no MIDI input is chosen, so a reply could not be heard.",
              bytes,
              "Nothing sent for " + whatWasSent (bytes, expecting)
                  + ": no MIDI input is chosen for the unit, so a reply could not be heard.");
        return false;
    }
    if (isRequestPending())
    {
        fail ("Nothing sent: still waiting for " + shownName (pendingExpecting) + " to " + hex (pendingBytes)
                  + ". Wait for it to arrive or time out.",
              bytes,
              "Nothing sent for " + whatWasSent (bytes, expecting) + ": still waiting for the unit to answer "
                  + whatWasSent (pendingBytes, pendingExpecting) + ". Wait for it to arrive or time out.");
        return false;
    }
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
    {
        fail ("Nothing sent: not a complete SysEx message (" + hex (bytes) + ").",
              bytes,
              "Nothing sent: the message is not a complete SysEx message.");
        return false;
    }

    pendingExpecting = expecting;
    pendingBytes = bytes;
    pendingUse = use;
    asking = false;
    trustNext = false;
    readAgain = false;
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
    if (waiting != Waiting::settling)
        return;

    // Out of step, the request waits for a check; once the check's reply is
    // in, only an owed request whose late reply could be taken for this
    // one's still holds it back, until what it settles has settled.
    const auto wanted = pending();
    if (! checkAnswered)
    {
        if (! owed.empty())
        {
            if (! checkAfterSettling)
                sendCheck();
            return;
        }
    }
    else if (std::any_of (owed.begin(), owed.end(), [&wanted] (const Request& r)
                          { return mayShareAReply (r.bytes, r.expecting, wanted.bytes, wanted.expecting); }))
    {
        return;
    }
    sendNow();
}

void DeviceConnection::sendNow (Going going)
{
    waiting = Waiting::nothing;

    // Held back, the request may find a port gone when its time comes.
    const auto bytes = std::exchange (pendingBytes, {});
    const auto expecting = std::exchange (pendingExpecting, Expecting::nothing);
    if (output == nullptr || input == nullptr)
    {
        fail (output == nullptr ? "Nothing sent: no MIDI output is chosen."
                                : "Nothing sent: no MIDI input is chosen, so a reply could not be heard.",
              bytes,
              "Nothing sent for " + whatWasSent (bytes, expecting)
                  + (output == nullptr ? juce::String (": no MIDI output is chosen for the unit.")
                                       : juce::String (": no MIDI input is chosen for the unit, so a reply could not be heard.")));
        rearm();
        return;
    }

    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

    const auto sentText = going == Going::afterCopies
                              ? "Sent to " + quoted (outputName) + " again: the replies that came could not be told from copies of earlier ones."
                          : going == Going::readAgain
                              ? "Sent to " + quoted (outputName) + " again: the reply is like one that came before, so it is read once more."
                              : "Sent to " + quoted (outputName);
    deliver ({ DeviceEvent::Kind::sent, bytes, Expecting::nothing, sentText });

    // The request before, when it ended with no reply of its own and is not
    // owed, shows no copy.
    if (pendingId != 0 && ! pendingAnswered && std::none_of (owed.begin(), owed.end(), [this] (const Request& r)
                                                             { return r.id == pendingId; }))
        endedUnanswered (pendingId);

    pendingExpecting = expecting;
    pendingBytes = bytes;
    pendingId = ++lastId;
    timeoutMs = timing.replyTimeoutMs;
    candidates.clear();
    fenceAnswered = false;
    overtakenBy = 0.0;
    pendingAnswered = false;
    strayForPending.reset();
    trustNext = going == Going::afterCopies;
    if (expecting != Expecting::nothing)
    {
        waiting = Waiting::reply;
        replyDue = now() + timing.replyTimeoutMs;

        // Where this read's reply could be a copy, the fence goes right
        // behind it, so both replies come together.
        const bool expectsWhatCame = pendingUse != ReplyUse::readBack || going == Going::readAgain;
        if (going != Going::afterCopies && expectsWhatCame && readsASlot (bytes, expecting)
            && slotHeardRecently (namedSlot (bytes)) && fenceSlot().has_value())
        {
            waiting = Waiting::confirming;
            sendFence();
        }
    }
    rearm();
}

int DeviceConnection::checkSlot() const
{
    // Where a reply of each slot would first match an owed request; a slot
    // no owed request can take a reply of is told apart at once, and better
    // still when no dump of it came lately (its reply could be a copy). The
    // pending request's own slot is never read, so that its reply stays its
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

    // When a dump of each slot last came, counted only within the doubt
    // window: among slots none came from lately, the first is read.
    std::array<double, 64> lastHeard;
    lastHeard.fill (-std::numeric_limits<double>::infinity());
    const auto since = now() - doubtWindow();
    for (const auto& a : arrivals)
        if (isDump (a.bytes) && a.at > since)
            if (const auto s = namedSlot (a.bytes); s >= 0)
                lastHeard[(size_t) s] = std::max (lastHeard[(size_t) s], a.at);

    int best = -1;
    std::size_t bestAt = 0;
    for (int s = 0; s < 64; ++s)
    {
        if (s == held)
            continue;
        const auto at = firstOwing (s);
        if (best < 0 || at > bestAt || (at == bestAt && lastHeard[(size_t) s] < lastHeard[(size_t) best]))
        {
            best = s;
            bestAt = at;
        }
    }
    return best;
}

void DeviceConnection::sendOwedRead (int slot, const juce::String& why)
{
    const auto bytes = *protocol::td3DumpRequest (slot / 16, slot % 16);
    owe ({ bytes, Expecting::patternDump, ++lastId });
    {
        const juce::ScopedLock sl (outputLock);
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }
    deliver ({ DeviceEvent::Kind::sent, bytes, Expecting::nothing, "Sent to " + quoted (outputName) + ": a read of " + slotName (slot) + why });

    timeoutMs = timing.replyTimeoutMs;
    replyDue = now() + timing.replyTimeoutMs;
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

    waiting = Waiting::check;
    asking = false;
    sendOwedRead (checkSlot(), ", to be sure that every late reply is in before the next request goes out.");
    rearm();
}

std::optional<int> DeviceConnection::fenceSlot() const
{
    // Where copies come, a fence's own reply must be unlike anything that
    // came lately, or a copy could be taken for it: a slot none came from.
    const auto slot = checkSlot();
    if (copiesSeen() && slotHeardRecently (slot))
        return std::nullopt;
    return slot;
}

bool DeviceConnection::sendFence()
{
    const auto slot = fenceSlot();
    if (output == nullptr || input == nullptr || ! slot.has_value())
        return false;
    sendOwedRead (*slot,
                  ", after " + requestInWords (pendingBytes, pendingExpecting)
                      + ": its reply tells which reply to that read is the unit's answer and which a copy.");
    return true;
}

void DeviceConnection::owe (Request request)
{
    const auto at = std::find_if (owed.begin(), owed.end(), [&request] (const Request& r)
                                  { return r.id > request.id; });
    owed.insert (at, std::move (request));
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

//==============================================================================
// What came

double DeviceConnection::now() const
{
    return std::max (clock ? clock() : juce::Time::getMillisecondCounterHiRes(), timeFloor);
}

DeviceConnection::Route& DeviceConnection::route()
{
    return routes[inputIdentifier];
}

const DeviceConnection::Route* DeviceConnection::currentRoute() const
{
    const auto found = routes.find (inputIdentifier);
    return found == routes.end() ? nullptr : &found->second;
}

bool DeviceConnection::copiesSeen() const
{
    const auto* r = currentRoute();
    return r != nullptr && r->seen;
}

double DeviceConnection::copyLatenessMs() const
{
    const auto* r = currentRoute();
    return r != nullptr ? r->latenessMs : 0.0;
}

bool DeviceConnection::takeCopyNews()
{
    auto& r = route();
    if (! r.seen || r.told)
        return false;
    r.told = true;
    return true;
}

double DeviceConnection::copyWait() const
{
    // As long as copies were seen to come, with room for the route's jitter.
    if (! copiesSeen())
        return timing.doubtMs;
    return copyLatenessMs() * 1.25 + 10.0;
}

double DeviceConnection::doubtWindow() const
{
    return std::max ((double) timing.doubtMs, copiesSeen() ? copyWait() : 0.0);
}

bool DeviceConnection::cameBefore (const std::vector<u8>& message, double within) const
{
    const auto since = now() - within;
    return within > 0.0 && std::any_of (arrivals.begin(), arrivals.end(), [&message, since] (const Arrival& a)
                                        { return a.at > since && a.bytes == message; });
}

bool DeviceConnection::slotHeardRecently (int slot) const
{
    const auto within = doubtWindow();
    const auto since = now() - within;
    return within > 0.0 && std::any_of (arrivals.begin(), arrivals.end(), [slot, since] (const Arrival& a)
                                        { return a.at > since && isDump (a.bytes) && namedSlot (a.bytes) == slot; });
}

void DeviceConnection::account (const std::vector<u8>& message)
{
    const auto t = now();
    const auto keep = std::max (doubtWindow(), (double) timing.replyTimeoutMs);
    while (! arrivals.empty() && arrivals.front().at <= t - keep)
        arrivals.pop_front();
    arrivals.push_back ({ message, t, ++lastSeq });

    // Strays whose arrival is no longer kept can show nothing.
    strays.erase (std::remove_if (strays.begin(), strays.end(), [this] (const Stray& st)
                                  { return arrivals.empty() || st.seq < arrivals.front().seq; }),
                  strays.end());

    // Whose reply it can be: the request out's own (its first), a late one,
    // or the reply of a read out or owed, addressed elsewhere. Anything else
    // is more than was asked for: the same bytes as an earlier message make
    // it a copy.
    const bool out = waiting == Waiting::reply || waiting == Waiting::confirming;
    if (out && ! pendingAnswered && answers (message, pendingExpecting, pendingBytes))
    {
        pendingAnswered = true;
        answeredOwn (pendingId);
        return;
    }
    if (std::any_of (owed.begin(), owed.end(), [&message] (const Request& r)
                     { return answers (message, r.expecting, r.bytes); }))
        return;
    if (isDump (message))
    {
        Stray stray { lastSeq, {} };
        if (out && ! pendingAnswered && pendingExpecting == Expecting::patternDump)
        {
            stray.reads.push_back (pendingId);
            if (! strayForPending.has_value())
                strayForPending = message;
        }
        for (const auto& r : owed)
            if (r.expecting == Expecting::patternDump)
                stray.reads.push_back (r.id);
        if (! stray.reads.empty())
        {
            strays.push_back (std::move (stray));
            return;
        }
    }
    learnFrom (lastSeq);
}

void DeviceConnection::answeredOwn (std::uint64_t id)
{
    // A dump of another slot that came while this read was out was not its
    // answer: once no read it could answer is left, it was more than was
    // asked for.
    std::vector<std::uint64_t> more;
    strays.erase (std::remove_if (strays.begin(), strays.end(), [id, &more] (Stray& st)
                                  {
                                      std::erase (st.reads, id);
                                      if (! st.reads.empty())
                                          return false;
                                      more.push_back (st.seq);
                                      return true; }),
                  strays.end());
    for (const auto seq : more)
        learnFrom (seq);
}

void DeviceConnection::endedUnanswered (std::uint64_t id)
{
    // The read may have had its answer addressed elsewhere: no dump of
    // another slot that came meanwhile shows a copy.
    strays.erase (std::remove_if (strays.begin(), strays.end(), [id] (const Stray& st)
                                  { return std::find (st.reads.begin(), st.reads.end(), id) != st.reads.end(); }),
                  strays.end());
}

void DeviceConnection::learnFrom (std::uint64_t seq)
{
    const auto found = std::find_if (arrivals.begin(), arrivals.end(), [seq] (const Arrival& a)
                                     { return a.seq == seq; });
    if (found == arrivals.end() || found->copy)
        return;

    // Paired with the oldest message of the same bytes not yet paired: what
    // came latest is taken as the latest a copy may come.
    const auto within = std::max (doubtWindow(), (double) timing.replyTimeoutMs);
    for (auto b = arrivals.begin(); b != found; ++b)
    {
        if (b->copy || b->paired || b->bytes != found->bytes || found->at - b->at > within)
            continue;
        b->paired = true;
        found->copy = true;
        auto& r = route();
        r.seen = true;
        r.latenessMs = std::max (r.latenessMs, found->at - b->at);
        return;
    }
}

void DeviceConnection::matchIncoming (const std::vector<u8>& message)
{
    const bool doubted = cameBefore (message, doubtWindow());
    account (message);
    const bool copy = ! arrivals.empty() && arrivals.back().copy;

    // A reply that could be the check's, or a copy of one that came: only
    // where copies come is it doubted. It settles nothing.
    if (waiting == Waiting::check && doubted && copiesSeen() && answers (message, owed.back().expecting, owed.back().bytes))
    {
        asking = true;
        unmatched (message,
                   "On " + quoted (inputName) + ", a reply that is either the reply to the read of "
                       + slotName (namedSlot (owed.back().bytes)) + " that checks for late replies or a copy of one that came before: "
                       + "it is dropped, and the unit is asked again once no copy can still come.");
        rearm();
        return;
    }

    // What comes for the request out while its fence settles it waits for
    // the fence's reply.
    if (waiting == Waiting::confirming && answers (message, pendingExpecting, pendingBytes))
    {
        candidates.push_back ({ message, doubted, lastSeq });
        unmatched (message,
                   "On " + quoted (inputName) + ", a reply to " + requestInWords (pendingBytes, pendingExpecting)
                       + (doubted ? ", like one that came before it: the reply to the read after it tells whether it is the unit's answer."
                                  : ", kept until the reply to the read after it is in."));
        if (fenceAnswered)
            resolve();
        settle();
        rearm();
        return;
    }

    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < owed.size(); ++i)
        if (answers (message, owed[i].expecting, owed[i].bytes))
            matches.push_back (i);

    if (! matches.empty())
    {
        matchOwed (message, matches, doubted);
    }
    else if (waiting == Waiting::confirming && ! fenceAnswered && ! candidates.empty() && isDump (message) && ! owed.empty()
             && (! copiesSeen() || ! doubted))
    {
        // A dump of another slot after the read's reply, while its fence is
        // out: the unit answers in order, so this is the fence's answer,
        // addressed elsewhere (a copy is not looked for on a clean cable, and
        // a dump unlike anything before cannot be one). The read's reply is
        // in. The fence stays owed: should its own reply still come, it is
        // dropped as late, and this dump was a copy after all.
        fenceAnswered = true;
        unmatched (message,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (namedSlot (owed.back().bytes)) + " after "
                       + requestInWords (pendingBytes, pendingExpecting) + ", addressed to " + slotOrNone (message)
                       + " instead: every reply to that read is in.");
        resolve();
    }
    else if ((waiting == Waiting::reply) && answers (message, pendingExpecting, pendingBytes))
    {
        if (trustNext || ! doubted || ! readsASlot (pendingBytes, pendingExpecting))
        {
            takeReply (message);
        }
        else if (asking)
        {
            unmatched (message,
                       "On " + quoted (inputName) + ", another reply to " + requestInWords (pendingBytes, pendingExpecting)
                           + " like one that came before: the unit is asked again once no copy can still come.");
        }
        else if (fenceSlot().has_value() && output != nullptr)
        {
            // It may be a copy of the one before: a read after it tells.
            candidates = { { message, true, lastSeq } };
            fenceAnswered = false;
            overtakenBy = 0.0;
            waiting = Waiting::confirming;
            unmatched (message,
                       "On " + quoted (inputName) + ", a reply to " + requestInWords (pendingBytes, pendingExpecting)
                           + " like one that came before it: the reply to a read after it tells whether it is the unit's answer.");
            sendFence();
        }
        else if (! copiesSeen())
        {
            // No copy has come on this input, and no port is left to tell.
            takeReply (message);
        }
        else
        {
            // Every slot came lately, so no read after it could tell: only
            // waiting until no copy can still come does.
            asking = true;
            unmatched (message,
                       "On " + quoted (inputName) + ", a reply to " + requestInWords (pendingBytes, pendingExpecting)
                           + " like one that came before it, which may be a copy: the unit is asked again once no copy can still come.");
        }
    }
    else
    {
        unmatched (message,
                   "On " + quoted (inputName)
                       + ", not matched to a pending request (a multi-message dump arrives this way after its first message)",
                   ! doubted && ! copy);
    }

    settle();
    proceed();
    rearm();
}

void DeviceConnection::matchOwed (const std::vector<u8>& message, const std::vector<std::size_t>& matches, bool doubted)
{
    // The message answers one of the owed requests it can answer, none of
    // which the request out can share a reply with. Everything sent before
    // the one it answers has come, or comes within the overtaking time.
    const auto t = now();
    const auto first = owed[matches.front()];
    const auto lastAt = owed.size() - 1;

    if (waiting == Waiting::confirming && matches.back() == lastAt)
    {
        // The fence's reply: what the unit answered before it is in.
        const auto fence = owed.back();
        owed.pop_back();
        answeredOwn (fence.id);
        if (matches.size() > 1)
            settlings.push_back ({ t + timing.overtakeMs, first.id });
        fenceAnswered = true;
        unmatched (message,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (namedSlot (fence.bytes)) + " after "
                       + requestInWords (pendingBytes, pendingExpecting) + ".");
        resolve();
        return;
    }

    const bool checkOut = waiting == Waiting::check;
    if (doubted && ! (checkOut && matches.back() == lastAt))
    {
        // Like a message that came before: it may be a copy, and settles
        // nothing.
        unmatched (message,
                   "On " + quoted (inputName) + ", a late reply to " + hex (first.bytes)
                       + ", or a copy of a message that came before. Dropped: it is not taken for another request.");
        return;
    }

    if (checkOut && matches.size() == 1 && matches.front() == lastAt)
    {
        // The check's own reply.
        const auto check = owed.back();
        owed.pop_back();
        answeredOwn (check.id);
        checkAnswered = true;
        if (! owed.empty())
            settlings.push_back ({ t + timing.overtakeMs, owed.back().id });
        waiting = Waiting::settling;
        unmatched (message,
                   "On " + quoted (inputName) + ", the reply to the read of " + slotName (namedSlot (check.bytes))
                       + " that checked for late replies: every earlier reply is in"
                       + (owed.empty() || timing.overtakeMs == 0 ? juce::String (".")
                                                                 : ", or comes within " + juce::String (timing.overtakeMs) + " ms."));
        return;
    }

    if (checkOut && matches.back() == lastAt)
    {
        // A late reply, or the check's own reply with an owed one never to
        // come: the two cannot be told apart, so neither is assumed. Either
        // way every owed request up to the first it answers settles; another
        // check goes out once they have, chosen among what is still owed.
        const auto check = owed.back();
        settlings.push_back ({ t + timing.overtakeMs, first.id });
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
        answeredOwn (owed[matches.front()].id);
        owed.erase (owed.begin() + (std::ptrdiff_t) matches.front());
        if (matches.front() > 0)
            settlings.push_back ({ t + timing.overtakeMs, first.id });
    }
    else
    {
        settlings.push_back ({ t + timing.overtakeMs, first.id });
    }
    unmatched (message,
               "On " + quoted (inputName) + ", a late reply to " + hex (first.bytes)
                   + ", which had already timed out. Dropped: it is not taken for another request.");
}

void DeviceConnection::resolve()
{
    // The fence's reply is in, so the unit's answer to the request out has
    // come, or comes within the overtaking time, or was lost. Of what came,
    // one unlike every message before it cannot be a copy. When all came
    // before, they are taken when they agree, but only where no copy has
    // ever come: elsewhere a copy can stand in for a reply the unit lost.
    if (candidates.empty())
    {
        if (overtakenBy == 0.0)
            overtakenBy = now() + timing.overtakeMs;
        if (now() < overtakenBy)
            return;
        noReply();
        return;
    }

    std::vector<const Candidate*> fresh;
    for (const auto& c : candidates)
        if (! c.doubted)
            fresh.push_back (&c);

    const auto agree = [] (const auto& list, const auto& bytesOf)
    { return std::all_of (list.begin(), list.end(), [&] (const auto& c)
                          { return bytesOf (c) == bytesOf (list.front()); }); };

    std::optional<std::vector<u8>> answer;
    if (! fresh.empty())
    {
        if (agree (fresh, [] (const Candidate* c) -> const std::vector<u8>& { return c->bytes; }))
            answer = fresh.front()->bytes;
    }
    else if (! copiesSeen() && agree (candidates, [] (const Candidate& c) -> const std::vector<u8>& { return c.bytes; }))
    {
        // A reply to be shown or kept is read once more first.
        if (pendingUse != ReplyUse::beforeWrite && ! readAgain)
        {
            readAgain = true;
            candidates.clear();
            fenceAnswered = false;
            overtakenBy = 0.0;
            sendNow (Going::readAgain);
            return;
        }
        answer = candidates.front().bytes;
    }

    if (answer.has_value())
    {
        // What came unlike the answer, like a message before it, was a copy.
        for (const auto& c : candidates)
            if (c.doubted && c.bytes != *answer)
                learnFrom (c.seq);
        takeReply (*answer);
        return;
    }

    // Nothing but replies like ones that came before: only waiting until no
    // copy can still come tells. One unlike them that comes meanwhile is
    // taken at once.
    candidates.clear();
    fenceAnswered = false;
    overtakenBy = 0.0;
    waiting = Waiting::reply;
    asking = true;
}

void DeviceConnection::takeReply (const std::vector<u8>& message)
{
    waiting = Waiting::nothing;
    asking = false;
    trustNext = false;
    candidates.clear();
    fenceAnswered = false;
    overtakenBy = 0.0;
    const auto expected = pendingExpecting;
    pendingExpecting = Expecting::nothing;
    pendingBytes.clear();
    deliver ({ DeviceEvent::Kind::reply, message, expected, "Reply on " + quoted (inputName) });
}

void DeviceConnection::unmatched (const std::vector<u8>& message, const juce::String& text, bool stray)
{
    DeviceEvent event { DeviceEvent::Kind::unmatched, message, Expecting::nothing, text };
    event.stray = stray;
    deliver (std::move (event));
}

//==============================================================================
// Time

void DeviceConnection::timerCallback()
{
    if (! clock)
        stopTimer();
    const auto next = nextDeadline();
    if (! next.has_value())
        return;

    timeFloor = std::max (timeFloor, *next);
    const auto t = now();
    settle();

    if ((waiting == Waiting::reply || waiting == Waiting::check) && ! (waiting == Waiting::reply && asking) && replyDue <= t)
    {
        if (waiting == Waiting::check)
            checkTimedOut();
        else
            timedOut();
    }
    else if (waiting == Waiting::confirming && ! fenceAnswered && replyDue <= t)
    {
        fenceTimedOut();
    }
    else if (waiting == Waiting::confirming && fenceAnswered && overtakenBy <= t)
    {
        resolve();
    }
    else if ((waiting == Waiting::reply || waiting == Waiting::check) && asking
             && copiesPassed (waiting == Waiting::reply ? pending() : owed.back()) <= t)
    {
        askAgain();
    }

    proceed();
    rearm();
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
    switch (waiting)
    {
        case Waiting::reply:
            if (asking)
                consider (copiesPassed (pending()));
            else
                consider (replyDue);
            break;
        case Waiting::check:
            consider (replyDue);
            if (asking)
                consider (copiesPassed (owed.back()));
            break;
        case Waiting::confirming:
            consider (fenceAnswered ? overtakenBy : replyDue);
            break;
        case Waiting::nothing:
        case Waiting::settling:
            break;
    }
    return next;
}

void DeviceConnection::rearm()
{
    if (clock)
        return;
    const auto next = nextDeadline();
    if (! next.has_value())
    {
        stopTimer();
        return;
    }
    const auto ms = std::ceil (*next - now());
    startTimer ((int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), ms));
}

void DeviceConnection::timedOut()
{
    const auto text = "No reply within " + juce::String (timeoutMs) + " ms. Sent " + hex (pendingBytes) + " to "
                      + quoted (outputName) + ", listening on " + quoted (inputName) + " for "
                      + shownName (pendingExpecting)
                      + ". The unit may not answer this message, or may be on another port.";
    const auto words = noReplyWords (whatWasSent (pendingBytes, pendingExpecting), false);
    owe ({ std::exchange (pendingBytes, {}), std::exchange (pendingExpecting, Expecting::nothing), pendingId });
    waiting = Waiting::nothing;
    asking = false;
    trustNext = false;
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text, words });
}

void DeviceConnection::fenceTimedOut()
{
    // The fence stays owed, and what came for the request out is all that
    // will come in time. Where copies come, only a reply unlike anything
    // before it can be taken then: the unit's own may be held back behind
    // a copy. Otherwise the request timed out too.
    fenceAnswered = true;
    overtakenBy = now();
    const bool anyFresh = std::any_of (candidates.begin(), candidates.end(), [] (const Candidate& c)
                                       { return ! c.doubted; });
    if (candidates.empty() || (! anyFresh && (copiesSeen() || pendingUse != ReplyUse::beforeWrite)))
    {
        candidates.clear();
        timedOut();
        return;
    }
    resolve();
}

void DeviceConnection::noReply()
{
    // The unit answered the fence sent after the request: answering in order,
    // it will not answer the request any more.
    const auto text = "No reply to " + hex (pendingBytes) + ": the unit answered the read sent after it on " + quoted (inputName)
                      + " but not this one. The unit may not answer this message.";
    const auto words = noReplyWords (whatWasSent (pendingBytes, pendingExpecting), true);
    endedUnanswered (pendingId);
    pendingBytes.clear();
    pendingExpecting = Expecting::nothing;
    waiting = Waiting::nothing;
    candidates.clear();
    fenceAnswered = false;
    overtakenBy = 0.0;
    deliver ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, text, words });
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
    sendNow (Going::afterCopies);
}

void DeviceConnection::checkTimedOut()
{
    // The unit does not answer: the held request is not sent, since a late
    // reply could still be taken for its answer. The check's own reply may
    // come later: it stays owed like any timed-out request.
    waiting = Waiting::nothing;
    asking = false;
    const auto expecting = std::exchange (pendingExpecting, Expecting::nothing);
    const auto held = std::exchange (pendingBytes, {});
    const auto what = requestInWords (held, expecting);
    const auto notSent = hasUnitHead (held, 0x78) ? juce::String ("nothing was sent.") : juce::String ("it was not asked for.");
    const auto text = "The unit has stopped answering: a reply it owes has not come for " + duration (timeoutMs)
                      + ", and one still on its way could be taken for " + what + ", so " + notSent
                      + " Check that the unit is on and that its MIDI ports (" + quoted (outputName) + " and " + quoted (inputName)
                      + ") are chosen, then try again.";
    const auto gone = portsGone();
    const auto words = gone.isNotEmpty() ? "Nothing sent for " + whatWasSent (held, expecting) + ": " + gone + "."
                                         : "The unit has stopped answering: it has not answered for " + duration (timeoutMs)
                                               + ", so " + whatWasSent (held, expecting) + " was not sent.";
    fail (text, held, words);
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
        for (const auto& r : owed)
            if (r.id <= upTo)
                endedUnanswered (r.id);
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

double DeviceConnection::copiesPassed (const Request& request) const
{
    const auto wait = copyWait();
    double passed = 0.0;
    for (const auto& a : arrivals)
        if (answers (a.bytes, request.expecting, request.bytes))
            passed = std::max (passed, a.at + wait);
    return passed;
}

void DeviceConnection::deliver (DeviceEvent event)
{
    if (onEvent)
        onEvent (event);
}

void DeviceConnection::fail (const juce::String& text, const std::vector<u8>& refused, const juce::String& words)
{
    deliver ({ DeviceEvent::Kind::failed, refused, Expecting::nothing, text, words.isNotEmpty() ? words : text });
}

juce::String DeviceConnection::portsGone() const
{
    // Only asked when a request ends without a reply, so listing the ports
    // costs nothing on the way of a reply.
    const auto listed = [] (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
    {
        return std::any_of (devices.begin(), devices.end(), [&identifier] (const juce::MidiDeviceInfo& d)
                            { return d.identifier == identifier; });
    };
    const bool outGone = output != nullptr && ! listed (provider->getOutputs(), outputIdentifier);
    const bool inGone = input != nullptr && ! listed (provider->getInputs(), inputIdentifier);
    if (outGone && inGone && outputName == inputName)
        return "its MIDI port " + quoted (outputName) + " went away (unplugged or switched off)";
    if (outGone && inGone)
        return "its MIDI ports " + quoted (outputName) + " and " + quoted (inputName) + " went away (unplugged or switched off)";
    if (outGone)
        return "the MIDI output " + quoted (outputName) + " went away (unplugged or switched off)";
    if (inGone)
        return "the MIDI input " + quoted (inputName) + " went away (unplugged or switched off)";
    return {};
}

juce::String DeviceConnection::noReplyWords (const juce::String& what, bool answeredAfter) const
{
    // The most telling reason first: a port gone, then a pattern of another
    // slot that came instead.
    const auto head = "The unit did not answer " + what;
    if (const auto gone = portsGone(); gone.isNotEmpty())
        return head + ": " + gone + ".";
    if (strayForPending.has_value())
        return head + ": only the pattern of " + slotOrNone (*strayForPending)
               + " came, which was not asked for, so the unit may have answered with another slot.";
    if (answeredAfter)
        return head + ": it answered the next message but not this one.";
    return head + " within " + duration (timeoutMs) + " (sent to " + quoted (outputName) + ", listening on "
           + quoted (inputName) + "). It may not answer this message, or may be on another port.";
}

} // namespace zarn::device
