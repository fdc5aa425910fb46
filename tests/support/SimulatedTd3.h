#pragma once

// A TD-3-MO on the simulated MIDI bus: 64 slots of pattern memory behind the
// unit's SysEx protocol. A dump request (F0 00 20 32 00 01 0A 77 gg pp F7) is
// answered with the slot's 123 bytes; a pattern dump sent to it is stored in
// the slot its bytes 8-9 name and answered with the write status reply. Other
// messages are only recorded. Replies travel on the simulated input thread.
//
// Like the unit, it answers in the order it is asked: a reply never overtakes
// an earlier one, so a reply held back, or sent late, holds back every reply
// after it too.
//
// Each message it understands takes the next queued Answer (then()), so a test
// can make one request misbehave: no reply, a late one, one held back until
// the test lets it go, one overtaken by the next reply, one addressed to
// another slot, altered bytes, another status. Once the queue is empty it
// answers normally.
//
// What the program hears can also come twice, as over a patchbay that routes
// the unit both directly and through a bridge (copyFor): a copy comes a few
// milliseconds after its reply, or lags until the unit hears its next
// message, so that it arrives around the next reply. A lagging copy still
// comes before time passes: a test releases it (releaseLagging) before it
// lets a link time out, as a bridge delivers within moments.
//
// Times are the bus's: on a bus with a manual clock the unit replies, copies
// and edits in that time.

#include "SimulatedMidi.h"
#include "core/domain/Pattern.h"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace zarn::sim
{
class SimulatedTd3 final
{
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Answer
    {
        enum class Kind
        {
            normal,
            silent, ///< no reply (a written dump is still stored)
            late, ///< the reply after `delayMs`
            held, ///< the reply, and every reply after it, waits until releaseHeld() (a written dump is still stored)
            addressedTo, ///< a dump request is answered with slot `slot`'s dump
            altered, ///< the dump sent or stored has byte `offset` XORed with `mask`
            status, ///< a written dump is answered with `first` `second`, stored only when `stores`
            overtaken ///< the reply waits until the unit has answered the next message it understands, then follows it
        };

        Kind kind = Kind::normal;
        int delayMs = 0;
        int slot = 0;
        int offset = 0;
        std::uint8_t first = 0, second = 0;
        bool stores = true;
        std::uint8_t mask = 0x01;

        static Answer normal() { return {}; }
        static Answer silent() { return { Kind::silent }; }
        static Answer late (int delayMs = 3500) { return { Kind::late, delayMs }; }
        /** Later than any time-out: the test decides when it arrives. */
        static Answer held() { return { Kind::held }; }
        static Answer addressedTo (int slot) { return { Kind::addressedTo, 0, slot }; }
        static Answer altered (int offset, std::uint8_t mask = 0x01)
        {
            Answer a { Kind::altered, 0, 0, offset };
            a.mask = mask;
            return a;
        }
        static Answer status (std::uint8_t first, std::uint8_t second, bool stores = true)
        {
            return { Kind::status, 0, 0, 0, first, second, stores };
        }
        /** "NOT accepted" (01 00 01), and the slot keeps what it held. */
        static Answer refused() { return status (0x00, 0x01, false); }
        /** The reply to the next message comes first (a bridge that lets it
            overtake). */
        static Answer overtaken() { return { Kind::overtaken }; }
    };

    /** Whether and how a reply comes again over a second connection. */
    struct Copy
    {
        enum class When
        {
            never,
            after, ///< `delayMs` after its reply
            afterNextHeard ///< `delayMs` after the unit has heard `messages` more messages (or releaseLagging())
        };

        When when = When::never;
        int delayMs = 0;
        int messages = 1;
    };

    /** Plugs the unit in: one input and one output port, both named `name`
        with `identifier`. Every slot holds a blank pattern addressed to it. */
    explicit SimulatedTd3 (SimulatedMidi& midi, juce::String name = "TD-3-MO", juce::String identifier = "td3");
    ~SimulatedTd3();

    /** The port the program listens on (the unit's MIDI out). */
    [[nodiscard]] juce::MidiDeviceInfo input() const { return { name, identifier }; }
    /** The port the program sends to (the unit's MIDI in). */
    [[nodiscard]] juce::MidiDeviceInfo output() const { return { name, identifier }; }

    /** Puts bytes into a slot as they are (0-63). */
    void setSlot (int slot, Bytes bytes);
    /** Puts a pattern into a slot, encoded with the slot's address. */
    void setSlotPattern (int slot, const zarn::domain::Pattern& pattern);
    [[nodiscard]] Bytes slot (int slot) const;

    /** The answer to the next understood message after those already queued. */
    void then (Answer answer);
    /** Once the queue is empty, chooses the answer to each understood message
        (a dump request or a pattern dump); unset, the unit answers normally.
        Called on the sending thread with the unit's lock held: it must not
        call the unit. */
    std::function<Answer (const Bytes& message)> answerFor;
    /** Forgets the answers not used yet. */
    void clearAnswers();

    /** Replies kept back by Answer::held and those queued behind it. */
    [[nodiscard]] int heldReplies() const;
    /** Sends the replies kept back, in the order they were due, each
        `gapMs` after the one before (as the unit catches up with its queue),
        and answers at once again. With a shuffle seed other than 0 they come
        in an order drawn from it (a bridge that reorders what it passes on). */
    void releaseHeld (int gapMs = 0, unsigned shuffleSeed = 0);

    /** For each reply sent (also one released from a hold), whether a copy
        comes too; unset, none does. Called on the sending thread with the
        unit's lock held: it must not call the unit. */
    std::function<Copy (const Bytes& reply)> copyFor;
    /** Copies that wait for the unit's next message. */
    [[nodiscard]] int laggingCopies() const;
    /** Sends them now. */
    void releaseLagging();
    /** Replies waiting to follow the next reply (Answer::overtaken). */
    [[nodiscard]] int overtakenReplies() const;
    /** How long a normal reply takes (default 1 ms). */
    void setReplyDelayMs (int ms);

    /** What happened to the unit's memory and what it was asked, for tests
        that hold what the program says against it. */
    struct Record
    {
        enum class Kind
        {
            edited, ///< setSlot or setSlotPattern (a hand edit on the unit)
            stored, ///< a pattern dump it got was stored
            asked ///< it got a dump request: `bytes` is what the slot held then
        };

        Kind kind = Kind::edited;
        std::chrono::steady_clock::time_point at; ///< on the bus's clock
        int slot = 0;
        Bytes bytes; ///< what the slot holds after (edited, stored) or held (asked)
        Bytes before; ///< edited, stored: what it held before
    };
    [[nodiscard]] std::vector<Record> records() const;

    /** A message the unit sent, or a copy of one over the second connection. */
    struct Sent
    {
        Bytes bytes;
        std::chrono::steady_clock::time_point due; ///< when it reaches the program
        bool copy = false;
        double lateMs = 0.0; ///< a copy: how long after its message it comes
    };
    [[nodiscard]] std::vector<Sent> sentMessages() const;

    /** Every SysEx message received, in order. */
    [[nodiscard]] std::vector<Bytes> received() const;
    [[nodiscard]] int dumpRequestsReceived() const;
    [[nodiscard]] int dumpsReceived() const;

    /** A blank slot: a default pattern addressed to `slot`. */
    [[nodiscard]] static Bytes blankDump (int slot);
    /** A real capture from tests/data/real/td3-dumps. */
    [[nodiscard]] static Bytes realDump (const std::string& file);

private:
    void receive (const juce::MidiMessage& message);
    Answer nextAnswer (const Bytes& message);
    void answer (const Bytes& message, bool isRequest);
    void reply (const Bytes& bytes, int delayMs);
    void transmit (const Bytes& bytes, std::chrono::steady_clock::time_point due);
    void sendLagging (bool all);

    SimulatedMidi& midi;
    juce::String name, identifier;

    mutable std::mutex lock;
    std::array<Bytes, 64> memory;
    std::deque<Answer> answers;
    std::vector<Bytes> heldBack;
    std::vector<Bytes> overtaking;
    struct Lagging
    {
        Bytes bytes;
        int delayMs = 0;
        int messages = 1;
        std::chrono::steady_clock::time_point due; ///< of the message it copies
    };
    std::vector<Lagging> lagging;
    std::vector<Bytes> heard;
    std::vector<Record> log;
    std::vector<Sent> sentLog;
    int requests = 0, dumps = 0;
    int replyDelayMs = 1;
    std::chrono::steady_clock::time_point lastDue {};
};

} // namespace zarn::sim
