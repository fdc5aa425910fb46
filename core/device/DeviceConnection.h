#pragma once

// The one link to the TD-3-MO: the unit's MIDI input and output, and the rule
// that at most one request to the unit is outstanding. It sends complete SysEx
// messages, matches what comes back against the pending request, gives up on
// it after 3000 ms and reports everything as DeviceEvent values to one
// receiver on the message thread.
//
// A reply is never taken for a request other than its own. The unit's dump
// names its slot but carries nothing that tells one request for that slot
// from another, so the link reasons from what it sent, what it is still owed
// and what has already come, on what it takes as given of the way back:
// - the unit answers its requests in the order it gets them, or not at all,
//   and may answer any later than the time-out (a long silence);
// - what reaches the link may come more than once (a patchbay that routes
//   the unit both directly and through a bridge) or a reply may overtake the
//   one before it (LinkTiming::overtakeMs), but a copy comes after its
//   message.
//
// Copies. It pays only where a copy could change the outcome:
// - A write's status says the same after every write, so a copy of an
//   earlier one could be taken for it: that changes nothing, since the
//   read-back that follows decides whether the write holds. Statuses and
//   any other answer are taken as they come, and nothing waits for copies.
// - A read's reply that differs from every message that came in the doubt
//   window (LinkTiming::doubtMs, or longer where copies came later) cannot
//   be a copy: it is taken at once.
// - A read's reply equal to one that came before may be a copy of it. The
//   link then reads another slot, one none came from lately (a fence): the
//   unit answers in order, so once the fence's reply is in, the read's own
//   reply has come, and what came for it unlike anything before is the
//   unit's answer. A read of a slot that came lately sends its fence right
//   behind it, so both replies come together and a write after it still
//   follows the slot's reply at once; a read-back sends one only after a
//   reply like one before (ReplyUse).
// - On a cable where no copy has ever come, replies that all came before
//   and agree are taken: before a write at once, otherwise after reading
//   the slot once more (a first copy and a lost reply look alike). Where
//   copies come they are not: a copy can stand in for a reply the unit
//   lost. Only then does the link wait, as long as copies were seen to come
//   on that input, and ask again: the first reply then is new. It waits too
//   where every slot came lately, since no fence could be told from a copy.
// The link learns whether copies come on an input from what it hears: the
// same bytes coming again where one reply was asked for. A message that no
// request out or owed could take is more than was asked for; a dump of
// another slot that comes while a read is out or owed may be that read's
// answer, addressed elsewhere, and counts only once every such read has had
// a reply of its own. So a dump of another slot than the one asked for is
// never taken for a copy. Until copies show, a cable counts as clean and
// nothing waits; the owner is told once (takeCopyNews) when copies first
// show on an input.
//
// A fence answered with a dump of another slot: the unit answers in order,
// so on a clean cable (or where the dump is unlike anything before it) such
// a dump after the read's reply is the fence's answer, and the read is
// settled by it at once. The fence stays owed until a later reply settles
// it, so that its own reply, should it still come (the dump was a copy after
// all), is dropped as late and shows the copy.
//
// Late replies. The link keeps every request whose reply it is still owed
// (those that timed out, and every check or fence it sent), in the order
// sent. A message that can answer one of them is dropped as late. Until the
// link is back in step, each request is held back behind a check: a read of
// a slot that no owed request names. The check's reply means that everything
// sent before it has come or comes within the overtaking time; the request
// goes out at once when none of the owed requests could have a reply taken
// for its own, else once that time has passed. A late reply that only one
// owed request can take answers that one at once; those sent before it
// settle after the overtaking time.
//
// When every slot is owed (a long silence), no check can be told apart from a
// late reply. The link then reads the slot whose first owed request comes
// latest; when a reply comes that could be either, it drops it, waits for
// what it settles (every owed request up to the first it answers) and asks
// again with another check. The link never guesses: a request stops being
// owed only when its reply, or the reply to a request sent after it, has
// come.
//
// When a check gets no reply either, the unit counts as not answering: the
// request is not sent, and ends in a `failed` event that carries its bytes.
// So every request ends in a reply, a time-out or a failure, and the link
// never stays stuck.
//
// Time: the link's one timer serves every deadline it has (the reply
// time-out, the end of an overtaking time, a wait for copies); each call of
// timerCallback is the earliest of them coming, so a test can let time pass
// by calling it. A test may also give the link a clock of its own
// (setClock); the timer then never fires by itself.
//
// Threads: everything but handleIncomingMidiMessage and sendRealtime belongs
// to the message thread, so the request state needs no lock. The input
// callback only copies a SysEx message and posts it to the message thread.
// outputLock serialises every write to the output and every change of it:
// the message thread's sends, the clock thread's real-time bytes and the
// TD-3-MO pattern-port sender (which takes its own lock first, then this one).

#include "core/device/DeviceEvent.h"
#include "core/device/MidiDeviceProvider.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zarn::device
{
/** How long the unit link waits and looks back, in ms. The product keeps the
    defaults; tests may change them to run quickly. */
struct LinkTiming
{
    int replyTimeoutMs = 3000; ///< a request, or a check before it, without a reply times out after this
    /** A read's reply equal to a message that came less than this before may
        be a copy of it (longer where copies were seen to come later). 0
        doubts nothing until copies have come: a unit connected once. */
    int doubtMs = 3000;
    /** After a check's or a fence's reply, how long a reply the unit sent
        before it may still come (a bridge that lets a later reply overtake). */
    int overtakeMs = 250;
};

/** What a read's reply is for and what it is expected to be, and so how a
    reply that may be a copy is settled. */
enum class ReplyUse
{
    /** Shown, loaded or kept (a read, a backup), most often what came from
        the slot before: where a dump of the slot came lately, the fence goes
        right behind the read, so both replies come together. On a cable no
        copy has come on, replies that all came before and agree are read
        once more before they are taken: a first copy could stand in for a
        reply the unit lost. */
    read,
    /** Compared with what is known of the slot, and a write may follow at
        once (the reads around a write's question): as `read`, but on a cable
        no copy has come on, replies that all came before and agree are
        taken, so that the write follows the slot's reply at once. */
    beforeWrite,
    /** Bytes just written, most often unlike anything that came before: a
        fence goes only after a reply like one before; then as `read`. */
    readBack
};

class DeviceConnection final : public juce::MidiInputCallback,
                               public juce::Timer
{
public:
    using Timing = LinkTiming;

    static constexpr int replyTimeoutMs = LinkTiming {}.replyTimeoutMs;

    /** No ports, nothing pending, no receiver. Ports are opened through
        `provider` (the system's by default). */
    explicit DeviceConnection (std::shared_ptr<MidiDeviceProvider> provider = defaultMidiDeviceProvider());
    ~DeviceConnection() override;

    /** The receiver; while empty, events are dropped (never queued). */
    std::function<void (const DeviceEvent&)> onEvent;

    /** Closes the current input, then opens and starts `device`'s. An empty
        identifier leaves no input and returns true; a port that does not open
        is a `failed` event and false. */
    bool openInput (const juce::MidiDeviceInfo& device);

    /** The same for the output. */
    bool openOutput (const juce::MidiDeviceInfo& device);

    /** Stops the input (no callback runs afterwards) and forgets it. */
    void closeInput();
    void closeOutput();

    /** Sends one complete SysEx message and makes it the pending request
        (with `nothing`, nothing stays pending). A refusal is a `failed` event
        carrying the refused bytes, and false, and leaves the request state as
        it was. While a late reply could still be taken for its answer, the
        message is held back (see above) and true is returned at once. `use`
        says how a read's reply that may be a copy is settled. */
    bool send (const std::vector<u8>& bytes, Expecting expecting, ReplyUse use = ReplyUse::read);

    /** One real-time byte (F8 clock, FA start, FC stop) at once on the output,
        if any. Any thread. */
    void sendRealtime (u8 byte);

    /** A message as it is on the output, if any, under outputLock: for the
        senders that share the unit's port. Any thread. */
    void sendToOutput (const juce::MidiMessage& message);

    /** MIDI input thread: copies a SysEx message and posts it to the message
        thread; everything else that arrives is ignored. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The earliest deadline of the link has come: a reply time-out, the end
        of an overtaking time or of a wait for copies, or a settling. */
    void timerCallback() override;

    /** Applies to requests sent from now on. */
    void setTiming (Timing newTiming) noexcept { timing = newTiming; }
    [[nodiscard]] Timing getTiming() const noexcept { return timing; }

    /** Tests: the link's time in ms is `clock`'s from now on, and its timer
        never fires by itself: the test calls timerCallback once the clock has
        reached nextDeadline() (or to let time pass at once). */
    void setClock (std::function<double()> clock);

    /** When the link next wants its timer, on its clock; none while it
        waits for nothing but messages. */
    [[nodiscard]] std::optional<double> nextDeadline() const;

    [[nodiscard]] bool hasInput() const noexcept { return input != nullptr; }
    [[nodiscard]] bool hasOutput() const noexcept { return output != nullptr; }
    [[nodiscard]] const juce::String& getInputName() const noexcept { return inputName; }
    [[nodiscard]] const juce::String& getInputIdentifier() const noexcept { return inputIdentifier; }
    [[nodiscard]] const juce::String& getOutputName() const noexcept { return outputName; }
    [[nodiscard]] const juce::String& getOutputIdentifier() const noexcept { return outputIdentifier; }

    /** A request is sent and awaits its reply, or is held back to go out. */
    [[nodiscard]] bool isRequestPending() const noexcept { return waiting != Waiting::nothing; }
    [[nodiscard]] Expecting getPendingExpecting() const noexcept { return pendingExpecting; }
    [[nodiscard]] const std::vector<u8>& getPendingBytes() const noexcept { return pendingBytes; }

    /** The pending request has not gone out yet: a check is out, or it waits
        for late replies that could still be taken for its answer. */
    [[nodiscard]] bool isHoldingBack() const noexcept
    {
        return waiting == Waiting::check || waiting == Waiting::settling;
    }

    /** A request timed out (or a check or fence is out) and its reply may
        still come: the link is out of step, and a request that such a reply
        could answer goes out after a check. */
    [[nodiscard]] bool isOutOfStep() const noexcept { return ! owed.empty(); }

    /** The reply time-out of the last request: 3000, or 0 before any. */
    [[nodiscard]] int getTimeoutMs() const noexcept { return timeoutMs; }

    /** Copies have come on the open input: the same bytes again where no
        request was left to answer. */
    [[nodiscard]] bool copiesSeen() const;

    /** The latest a copy came after its message on the open input, in ms;
        0 while none has come. */
    [[nodiscard]] double copyLatenessMs() const;

    /** True once for each input, the first time this is asked after copies
        have come on it: the owner tells the user. */
    [[nodiscard]] bool takeCopyNews();

    [[nodiscard]] MidiDeviceProvider& getProvider() const noexcept { return *provider; }

    /** Recursive and priority-inheriting; guards `output` and every message
        written to it. */
    juce::CriticalSection outputLock;

private:
    struct Request
    {
        std::vector<u8> bytes;
        Expecting expecting = Expecting::nothing;
        std::uint64_t id = 0; ///< in the order sent
    };

    /** A message that came. */
    struct Arrival
    {
        std::vector<u8> bytes;
        double at = 0.0;
        std::uint64_t seq = 0; ///< in the order come
        bool copy = false; ///< judged a copy of an earlier arrival
        bool paired = false; ///< a later arrival was judged its copy
    };

    /** A reply that came for the request out while a fence settles it. */
    struct Candidate
    {
        std::vector<u8> bytes;
        bool doubted = false; ///< equal to a message that came before it
        std::uint64_t seq = 0; ///< the arrival it was
    };

    /** At `at`, the owed requests up to `upTo` (by id) have been answered or
        never will be. */
    struct Settling
    {
        double at = 0.0;
        std::uint64_t upTo = 0;
    };

    /** What copies have shown on one input. */
    struct Route
    {
        double latenessMs = 0.0;
        bool seen = false;
        bool told = false;
    };

    /** What the pending request waits for. */
    enum class Waiting
    {
        nothing, ///< no request is pending
        reply, ///< it went out; its reply
        confirming, ///< it went out; a fence after it tells which reply is its own
        check, ///< held back: the check (the last of `owed`) is out
        settling ///< held back: owed requests that could answer it settle
    };

    void matchIncoming (const std::vector<u8>& message);
    void matchOwed (const std::vector<u8>& message, const std::vector<std::size_t>& matches, bool doubted);
    void takeReply (const std::vector<u8>& message);
    void unmatched (const std::vector<u8>& message, const juce::String& text, bool stray = false);
    void proceed();
    /** How a request goes out: the first time, once more to read a reply
        like one before again, or again once no copy can still come. */
    enum class Going
    {
        first,
        readAgain,
        afterCopies
    };
    void sendNow (Going going = Going::first);
    void sendCheck();
    bool sendFence();
    void sendOwedRead (int slot, const juce::String& why);
    [[nodiscard]] int checkSlot() const;
    /** The slot a fence reads; none where copies come and every slot came
        lately (the fence's reply could be a copy). */
    [[nodiscard]] std::optional<int> fenceSlot() const;
    void resolve();
    void timedOut();
    void fenceTimedOut();
    void checkTimedOut();
    void askAgain();
    void deliver (DeviceEvent event);
    /** A `failed` event; `words` as DeviceEvent::words (the text itself
        when it has no bytes). */
    void fail (const juce::String& text, const std::vector<u8>& refused = {}, const juce::String& words = {});
    /** Which of the open ports went away, in words; empty while both are
        there. */
    [[nodiscard]] juce::String portsGone() const;
    /** Why `what` (the request out, in words) got no reply: a port gone, a
        pattern of another slot that came instead, the read after it
        answered (`answeredAfter`) or the time-out. */
    [[nodiscard]] juce::String noReplyWords (const juce::String& what, bool answeredAfter) const;

    [[nodiscard]] double now() const;
    void rearm();
    void settle();

    [[nodiscard]] Route& route();
    [[nodiscard]] const Route* currentRoute() const;
    /** How far back an arriving message is compared with those before it. */
    [[nodiscard]] double doubtWindow() const;
    /** How long after a message a copy of it may still come. */
    [[nodiscard]] double copyWait() const;
    [[nodiscard]] bool cameBefore (const std::vector<u8>& message, double within) const;
    [[nodiscard]] bool slotHeardRecently (int slot) const;
    /** Notes what came, and whether it shows a copy. */
    void account (const std::vector<u8>& message);
    void learnFrom (std::uint64_t seq);
    /** The request with this id has had a reply of its own. */
    void answeredOwn (std::uint64_t id);
    /** The request with this id ends without a reply of its own. */
    void endedUnanswered (std::uint64_t id);
    void owe (Request request);
    void noReply();
    /** When no copy of a message that would answer `request` can still come. */
    [[nodiscard]] double copiesPassed (const Request& request) const;
    [[nodiscard]] Request pending() const { return { pendingBytes, pendingExpecting, 0 }; }

    std::shared_ptr<MidiDeviceProvider> provider;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::String inputName, inputIdentifier, outputName, outputIdentifier;

    Timing timing;
    std::function<double()> clock;
    Waiting waiting = Waiting::nothing;
    Expecting pendingExpecting = Expecting::nothing;
    std::vector<u8> pendingBytes;
    ReplyUse pendingUse = ReplyUse::read;
    std::uint64_t pendingId = 0; ///< the request out, in the order sent among the owed
    int timeoutMs = 0;
    double replyDue = 0.0; ///< when the request out (or the check or fence) times out

    // What came for the request out while its fence settles it; whether the
    // fence has been answered, and until when an overtaken reply may come.
    std::vector<Candidate> candidates;
    bool fenceAnswered = false;
    double overtakenBy = 0.0;

    // A reply to what is out could not be told from a copy: once no copy can
    // still come, it is asked again; the first reply then is taken.
    bool asking = false;
    bool trustNext = false;

    // The request out has been sent once more to read a reply like one
    // before again (ReplyUse::read and readBack on a clean cable).
    bool readAgain = false;

    // A check's reply could not be told from a late one: the next check waits
    // until what that reply settles has settled, so that each check reads a
    // slot that fewer owed requests name.
    bool checkAfterSettling = false;

    // The check sent for the held request has been answered.
    bool checkAnswered = false;

    // Requests sent whose replies may still come, oldest first: those that
    // timed out, and every check and fence sent.
    std::deque<Request> owed;
    std::uint64_t lastId = 0;
    std::vector<Settling> settlings;

    // What came, oldest first, as far back as copies are looked for; the
    // request out has had a reply of its own, and the arrivals meanwhile
    // that may be its reply addressed elsewhere.
    std::deque<Arrival> arrivals;
    std::uint64_t lastSeq = 0;
    bool pendingAnswered = false;

    // Dumps of another slot that came while reads were out or owed: each may
    // be one of those reads' answer, addressed elsewhere. Once every one of
    // them has had its own reply, the dump was more than was asked for; one
    // whose read ends without a reply of its own is no copy.
    struct Stray
    {
        std::uint64_t seq = 0; ///< the arrival
        std::vector<std::uint64_t> reads; ///< ids of the reads it may answer
    };
    std::vector<Stray> strays;
    // The first dump of another slot that came while the request out had no
    // reply: said when it gets none.
    std::optional<std::vector<u8>> strayForPending;
    std::map<juce::String, Route> routes;

    // The link's time: the clock, or the last deadline that came if that is
    // later (a test lets time pass by calling timerCallback).
    double timeFloor = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceConnection)

    // Made at construction so that the input thread only copies it.
    juce::WeakReference<DeviceConnection> self;

    JUCE_DECLARE_NON_COPYABLE (DeviceConnection)
};

} // namespace zarn::device
