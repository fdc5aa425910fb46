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
//   the unit both directly and through a bridge) or out of order (the bridge
//   lets a later reply overtake), but a copy of a message comes at most the
//   copy window (LinkTiming::copyWindowMs, 500 ms) after the message, and a
//   reply at most the copy window after a reply the unit sent after it.
//
// Copies. Every message that arrives is kept for the copy window. A reply to
// the pending request whose bytes are those of a message kept (the slot still
// holds what an earlier read got, and that reply may be coming again) cannot
// be told from a copy: it is not taken, and once no copy of it can still
// come the link asks again. Nothing kept can answer then, so the first reply
// to come is new: a request is asked again at most once, and ends however
// many times each reply arrives. A write's status says the same after every
// write, so a write goes out only once no copy of an earlier status can
// still come.
//
// Late replies. The link keeps every request whose reply it is still owed
// (those that timed out, and every check it sent), in the order sent. A
// message that can answer one of them is dropped as late. Until the link is
// back in step, each request is held back behind a check: a read of a slot
// that no owed request names and no message kept holds. The check's reply
// means that everything sent before it has come or comes within the copy
// window; the request goes out at once when none of the owed requests could
// have a reply taken for its own, else once that window has passed. A late
// reply that only one owed request can take answers that one at once; those
// sent before it settle after the copy window.
//
// When every slot is owed (a long silence), no check can be told apart from a
// late reply. The link then reads the slot whose first owed request comes
// latest; when a reply comes that could be either, it drops it, waits the
// copy window for what it settles (every owed request up to the first it
// answers) and asks again with another check. The link never guesses: a
// request stops being owed only when its reply, or the reply to a request
// sent after it, has come.
//
// When a check gets no reply either, the unit counts as not answering: the
// request is not sent, and ends in a `failed` event that carries its bytes.
// So every request ends in a reply, a time-out or a failure, and the link
// never stays stuck.
//
// Time: the link's one timer serves every deadline it has (the reply
// time-out, the end of a copy window it waits for, a settling); each call of
// timerCallback is the earliest of them coming, so a test can let time pass
// by calling it.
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
#include <memory>
#include <optional>

namespace zarn::device
{
/** How long the unit link waits, in ms. The product keeps the defaults;
    tests may shorten them to run quickly. The copy window is shorter than
    the time-out, so that a request asked again is still answered in time. */
struct LinkTiming
{
    int replyTimeoutMs = 3000; ///< a request, or a check before it, without a reply times out after this
    /** A copy of a message, or a reply overtaken, comes at most this long
        after it. 0 takes every reply to come once and in order, as from a
        unit connected once. */
    int copyWindowMs = 500;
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
        it was. While a late reply or a copy of an earlier one could still be
        taken for its answer, the message is held back (see above) and true
        is returned at once. */
    bool send (const std::vector<u8>& bytes, Expecting expecting);

    /** One real-time byte (F8 clock, FA start, FC stop) at once on the output,
        if any. Any thread. */
    void sendRealtime (u8 byte);

    /** A message as it is on the output, if any, under outputLock: for the
        senders that share the unit's port. Any thread. */
    void sendToOutput (const juce::MidiMessage& message);

    /** MIDI input thread: copies a SysEx message and posts it to the message
        thread; everything else that arrives is ignored. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The earliest deadline of the link has come: a reply time-out, the
        end of a copy window the pending request waits for, or a settling. */
    void timerCallback() override;

    /** Applies to requests sent from now on. */
    void setTiming (Timing newTiming) noexcept
    {
        jassert (newTiming.copyWindowMs < newTiming.replyTimeoutMs);
        timing = newTiming;
    }
    [[nodiscard]] Timing getTiming() const noexcept { return timing; }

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
        for late replies or copies that could still be taken for its answer. */
    [[nodiscard]] bool isHoldingBack() const noexcept
    {
        return waiting == Waiting::check || waiting == Waiting::settling || waiting == Waiting::copies;
    }

    /** A request timed out (or a check is out) and its reply may still come:
        the link is out of step, and a request that such a reply could answer
        goes out after a check. */
    [[nodiscard]] bool isOutOfStep() const noexcept { return ! owed.empty(); }

    /** The reply time-out of the last request: 3000, or 0 before any. */
    [[nodiscard]] int getTimeoutMs() const noexcept { return timeoutMs; }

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

    /** A message that came, and until when a copy of it may still come. */
    struct Heard
    {
        std::vector<u8> bytes;
        double until = 0.0;
    };

    /** At `at`, the owed requests up to `upTo` (by id) have been answered or
        never will be. */
    struct Settling
    {
        double at = 0.0;
        std::uint64_t upTo = 0;
    };

    /** What the pending request waits for. */
    enum class Waiting
    {
        nothing, ///< no request is pending
        reply, ///< it went out; its reply
        check, ///< held back: the check (the last of `owed`) is out
        settling, ///< held back: owed requests that could answer it settle
        copies ///< held back: copies of a message that would answer it may still come
    };

    void matchIncoming (const std::vector<u8>& message);
    void matchOwed (const std::vector<u8>& message, const std::vector<std::size_t>& matches);
    void takeReply (const std::vector<u8>& message);
    void unmatched (const std::vector<u8>& message, const juce::String& text);
    void proceed();
    void sendNow (bool again = false);
    void sendCheck();
    [[nodiscard]] int checkSlot() const;
    void timedOut();
    void checkTimedOut();
    void askAgain();
    void deliver (DeviceEvent event);
    void fail (const juce::String& text, const std::vector<u8>& refused = {});

    [[nodiscard]] double now() const;
    [[nodiscard]] std::optional<double> nextDeadline() const;
    void rearm();
    void settle();
    [[nodiscard]] bool isKept (const std::vector<u8>& message) const;
    void keep (const std::vector<u8>& message);
    /** When no copy of a message that would answer `request` can still come. */
    [[nodiscard]] double copiesPassed (const Request& request) const;
    [[nodiscard]] Request pending() const { return { pendingBytes, pendingExpecting, 0 }; }

    std::shared_ptr<MidiDeviceProvider> provider;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::String inputName, inputIdentifier, outputName, outputIdentifier;

    Timing timing;
    Waiting waiting = Waiting::nothing;
    Expecting pendingExpecting = Expecting::nothing;
    std::vector<u8> pendingBytes;
    int timeoutMs = 0;
    double replyDue = 0.0; ///< when the request out (or the check) times out

    // A reply to what is out could not be told from a copy: once no copy can
    // still come, it is asked again.
    bool asking = false;

    // A check's reply could not be told from a late one: the next check waits
    // until what that reply settles has settled, so that each check reads a
    // slot that fewer owed requests name.
    bool checkAfterSettling = false;

    // The check sent for the held request has been answered.
    bool checkAnswered = false;

    // Requests sent whose replies may still come, oldest first: those that
    // timed out, and every check sent.
    std::deque<Request> owed;
    std::uint64_t lastId = 0;
    std::vector<Settling> settlings;
    std::vector<Heard> heard;

    // The link's time: the clock, or the last deadline that came if that is
    // later (a test lets time pass by calling timerCallback).
    double timeFloor = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceConnection)

    // Made at construction so that the input thread only copies it.
    juce::WeakReference<DeviceConnection> self;

    JUCE_DECLARE_NON_COPYABLE (DeviceConnection)
};

} // namespace zarn::device
