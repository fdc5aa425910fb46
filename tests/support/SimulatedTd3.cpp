/*
 * Plays the unit's side of the SysEx exchange: receive() runs on the sending thread and picks out
 * dump requests and pattern dumps, then answer() reads or writes the slot and chooses the reply.
 * The reply passes through reply(), which holds it or gives it a time, and transmit(), which
 * queues it on the bus, logs it and arranges a copy. One mutex guards the memory, queues and logs:
 * receive() and the public methods that touch them take it, while nextAnswer(), answer(), reply(),
 * transmit() and sendLagging() expect it to be held already.
 */
#include "SimulatedTd3.h"

#include "core/protocol/Td3Dump.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace zarn::sim
{
namespace
{
constexpr std::uint8_t head[] { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A };

bool hasHead (const SimulatedTd3::Bytes& b, std::uint8_t command)
{
    // The size test comes first because the comparison reads seven bytes and the command sits at
    // index 7.
    return b.size() >= 8 && std::equal (std::begin (head), std::end (head), b.begin()) && b[7] == command;
}

SimulatedTd3::Bytes alter (SimulatedTd3::Bytes b, const SimulatedTd3::Answer& a)
{
    // An offset outside the message leaves it unchanged; with the default mask a byte 0x04 becomes
    // 0x05.
    if (a.offset >= 0 && a.offset < (int) b.size())
        b[(size_t) a.offset] ^= a.mask;
    return b;
}
} // namespace

SimulatedTd3::SimulatedTd3 (SimulatedMidi& m, juce::String n, juce::String id)
    : midi (m), name (std::move (n)), identifier (std::move (id))
{
    // Memory is filled before the ports appear, because a message can reach receive() as soon as
    // the output exists.
    for (int s = 0; s < 64; ++s)
        memory[(size_t) s] = blankDump (s);

    midi.addInput (name, identifier);
    midi.addOutput (name, identifier, [this] (const juce::MidiMessage& message) { receive (message); });
}

SimulatedTd3::~SimulatedTd3()
{
    // The output's receiver captured this object, so the ports go before the members are
    // destroyed.
    midi.unplug (identifier);
}

void SimulatedTd3::setSlot (int s, Bytes bytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The old contents are logged before the next line replaces them; a slot outside 0-63 throws
    // here, before anything changes.
    log.push_back ({ Record::Kind::edited, midi.now(), s, bytes, memory.at ((size_t) s) });
    memory.at ((size_t) s) = std::move (bytes);
}

std::vector<SimulatedTd3::Record> SimulatedTd3::records() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

std::vector<SimulatedTd3::Sent> SimulatedTd3::sentMessages() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return sentLog;
}

void SimulatedTd3::setSlotPattern (int s, const zarn::domain::Pattern& pattern)
{
    // Slot 37 is addressed as group 2, pattern 5. setSlot() takes the lock itself, so it must not
    // be held here.
    const auto encoded = zarn::protocol::encodePatternDump (pattern, { (std::uint8_t) (s / 16), (std::uint8_t) (s % 16), 0, 0, 0, 0 });
    jassert (encoded.bytes.has_value());
    setSlot (s, *encoded.bytes);
}

SimulatedTd3::Bytes SimulatedTd3::slot (int s) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return memory.at ((size_t) s);
}

void SimulatedTd3::then (Answer answer)
{
    const std::lock_guard<std::mutex> guard (lock);
    answers.push_back (answer);
}

void SimulatedTd3::clearAnswers()
{
    const std::lock_guard<std::mutex> guard (lock);
    answers.clear();
}

int SimulatedTd3::heldReplies() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) heldBack.size();
}

void SimulatedTd3::releaseHeld (int gapMs, unsigned shuffleSeed)
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<Bytes> going;
    // heldBack must be empty before reply() is called, or each reply would be queued again instead
    // of sent.
    going.swap (heldBack);
    if (shuffleSeed != 0)
    {
        std::mt19937 rng (shuffleSeed);
        std::shuffle (going.begin(), going.end(), rng);
    }
    for (std::size_t i = 0; i < going.size(); ++i)
        reply (going[i], (int) i * gapMs);
}

int SimulatedTd3::laggingCopies() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) lagging.size();
}

void SimulatedTd3::releaseLagging()
{
    const std::lock_guard<std::mutex> guard (lock);
    sendLagging (true);
}

int SimulatedTd3::overtakenReplies() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) overtaking.size();
}

void SimulatedTd3::sendLagging (bool all)
{
    const auto now = midi.now();
    std::vector<Lagging> still;
    for (auto& l : lagging)
    {
        // Each message heard takes one off the count: a copy with `messages` 2 stays at the first
        // and goes at the second.
        if (all || --l.messages <= 0)
        {
            const auto due = now + std::chrono::milliseconds (l.delayMs);
            midi.sendFromAt (identifier, juce::MidiMessage (l.bytes.data(), (int) l.bytes.size()), due);
            sentLog.push_back ({ l.bytes, due, true, std::chrono::duration<double, std::milli> (due - l.due).count() });
        }
        else
            still.push_back (std::move (l));
    }
    lagging.swap (still);
}

void SimulatedTd3::setReplyDelayMs (int ms)
{
    const std::lock_guard<std::mutex> guard (lock);
    replyDelayMs = ms;
}

std::vector<SimulatedTd3::Bytes> SimulatedTd3::received() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return heard;
}

int SimulatedTd3::dumpRequestsReceived() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return requests;
}

int SimulatedTd3::dumpsReceived() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return dumps;
}

SimulatedTd3::Bytes SimulatedTd3::blankDump (int s)
{
    const auto encoded = zarn::protocol::encodePatternDump ({}, { (std::uint8_t) (s / 16), (std::uint8_t) (s % 16), 0, 0, 0, 0 });
    return *encoded.bytes;
}

SimulatedTd3::Bytes SimulatedTd3::realDump (const std::string& file)
{
    // A file that can't be opened gives an empty vector.
    std::ifstream in (std::string (KELVANE_TEST_DATA) + "/real/td3-dumps/" + file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

SimulatedTd3::Answer SimulatedTd3::nextAnswer (const Bytes& message)
{
    if (answers.empty())
        return answerFor ? answerFor (message) : Answer::normal();
    const auto a = answers.front();
    answers.pop_front();
    return a;
}

void SimulatedTd3::reply (const Bytes& bytes, int delayMs)
{
    // A negative delay marks a held reply. Whatever follows while one is held joins the queue and
    // loses its own delay; releaseHeld() times it instead.
    if (delayMs < 0 || ! heldBack.empty())
    {
        heldBack.push_back (bytes);
        return;
    }
    // Never earlier than the reply before: if that one is due at 3500 ms, a 1 ms reply asked for
    // at 10 ms is due at 3500 too, and the bus keeps their order.
    const auto due = std::max (midi.now() + std::chrono::milliseconds (delayMs), lastDue);
    lastDue = due;
    transmit (bytes, due);
}

void SimulatedTd3::transmit (const Bytes& bytes, std::chrono::steady_clock::time_point due)
{
    const juce::MidiMessage message (bytes.data(), (int) bytes.size());
    midi.sendFromAt (identifier, message, due);
    sentLog.push_back ({ bytes, due });

    // The second connection keeps no order with the first.
    const auto copy = copyFor ? copyFor (bytes) : Copy {};
    if (copy.when == Copy::When::after)
    {
        midi.sendFromAt (identifier, message, due + std::chrono::milliseconds (copy.delayMs));
        sentLog.push_back ({ bytes, due + std::chrono::milliseconds (copy.delayMs), true, (double) copy.delayMs });
    }
    else if (copy.when == Copy::When::afterNextHeard)
    {
        lagging.push_back ({ bytes, copy.delayMs, copy.messages, due });
    }
}

void SimulatedTd3::receive (const juce::MidiMessage& message)
{
    if (! message.isSysEx())
        return;

    const Bytes m (message.getRawData(), message.getRawData() + message.getRawDataSize());
    const std::lock_guard<std::mutex> guard (lock);
    heard.push_back (m);
    // Runs before the answer, so a copy of this message's own reply isn't counted down yet. Any
    // SysEx counts, even one the unit doesn't understand.
    sendLagging (false);

    const bool isRequest = m.size() == 11 && hasHead (m, 0x77) && m[8] < 4 && m[9] < 16 && m[10] == 0xF7;
    const bool isDump = m.size() == 123 && hasHead (m, 0x78) && m[8] < 4 && m[9] < 16 && m[122] == 0xF7;
    if (! isRequest && ! isDump)
        return;

    // Replies that this message's reply overtakes follow it.
    std::vector<Bytes> overtaken;
    // Emptied before answering, so that a reply overtaken now waits for the next message instead
    // of leaving with this one.
    overtaken.swap (overtaking);
    answer (m, isRequest);
    for (const auto& r : overtaken)
        reply (r, replyDelayMs);
}

void SimulatedTd3::answer (const Bytes& m, bool isRequest)
{
    const auto a = nextAnswer (m);
    const int s = m[8] * 16 + m[9];
    // Only `late` brings its own delay; -1 tells reply() to hold.
    const int delay = a.kind == Answer::Kind::late ? a.delayMs : a.kind == Answer::Kind::held ? -1 : replyDelayMs;
    const auto sendReply = [&] (const Bytes& bytes)
    {
        if (a.kind == Answer::Kind::overtaken)
            overtaking.push_back (bytes);
        else
            reply (bytes, delay);
    };

    if (isRequest)
    {
        ++requests;
        log.push_back ({ Record::Kind::asked, midi.now(), s, memory[(size_t) s], {} });
        switch (a.kind)
        {
            case Answer::Kind::silent:
                return;
            // The slot comes from the test rather than from a checked message, hence the
            // bounds-checked access.
            case Answer::Kind::addressedTo:
                sendReply (memory.at ((size_t) a.slot));
                return;
            case Answer::Kind::altered:
                sendReply (alter (memory[(size_t) s], a));
                return;
            case Answer::Kind::normal:
            case Answer::Kind::late:
            case Answer::Kind::held:
            case Answer::Kind::status:
            case Answer::Kind::overtaken:
                sendReply (memory[(size_t) s]);
                return;
        }
        return;
    }

    ++dumps;
    // Only a status answer with `stores` false leaves the slot alone; a silent, late or held one
    // delays or drops just the reply.
    if (a.kind != Answer::Kind::status || a.stores)
    {
        // The altered bytes go into memory, while the reply below is still the default status, so
        // only reading the slot back shows the difference.
        auto stored = a.kind == Answer::Kind::altered ? alter (m, a) : m;
        log.push_back ({ Record::Kind::stored, midi.now(), s, stored, memory[(size_t) s] });
        memory[(size_t) s] = std::move (stored);
    }
    if (a.kind == Answer::Kind::silent)
        return;

    const auto status = a.kind == Answer::Kind::status ? zarn::protocol::WriteStatus { a.first, a.second }
                                                       : zarn::protocol::WriteStatus {};
    sendReply (zarn::protocol::writeStatusReply (status));
}

} // namespace zarn::sim
