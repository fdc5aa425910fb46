#pragma once

// The one link to the TD-3-MO: the unit's MIDI input and output, and the rule
// that at most one request to the unit is outstanding. It sends complete SysEx
// messages, matches what comes back against the pending request, gives up on
// it after 3000 ms and reports everything as DeviceEvent values to one
// receiver on the message thread.
//
// A reply is never taken for a request other than its own, however late it
// comes. The unit answers its requests in the order it gets them, over one
// cable, so after a time-out the link is out of step: the timed-out request's
// reply may still be on its way, ahead of any later reply. The link keeps
// every request whose reply it still owes, in the order sent, and matches a
// message that arrives against them first, oldest first: once a reply to one
// of them arrives, those before it will never be answered. Until the link is
// back in step, each request is held back behind a check: a read of a slot
// that no owed request names. Every message that arrives before the check's
// reply is dropped (an `unmatched` event; one that answers an owed request
// says it came late). The check's reply means that everything sent before it
// has been answered, so the link is in step again and the request goes out.
//
// When every slot is owed (a long silence), no check can be told apart from a
// late reply. The link then reads the slot whose first owed request comes
// latest, and when a reply comes that could be either, it drops it and asks
// again with another check: such a reply settles every owed request up to
// the one it answers, so the checks soon find a slot nothing owed names. The
// link never guesses: a request stops being owed only when its reply, or the
// reply to a request sent after it, has come.
//
// When a check gets no reply either, the unit counts as not answering: the
// request is not sent, and ends in a `failed` event that carries its bytes.
// A late reply that arrives before the next request and answers the last
// request still owed also puts the link back in step. So every request ends
// in a reply, a time-out or a failure, and the link never stays stuck.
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

namespace zarn::device
{
/** How long the unit link waits, in ms. The product keeps the default;
    tests may shorten it to run quickly. */
struct LinkTiming
{
    int replyTimeoutMs = 3000; ///< a request, or a check before it, without a reply times out after this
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
        it was. While the link is out of step the message is held back for a
        check (see above) and true is returned at once. */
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

    /** The reply time-out of the pending request, or of the check that
        holds it back. */
    void timerCallback() override;

    /** Applies to requests sent from now on. */
    void setTiming (Timing newTiming) noexcept { timing = newTiming; }
    [[nodiscard]] Timing getTiming() const noexcept { return timing; }

    [[nodiscard]] bool hasInput() const noexcept { return input != nullptr; }
    [[nodiscard]] bool hasOutput() const noexcept { return output != nullptr; }
    [[nodiscard]] const juce::String& getInputName() const noexcept { return inputName; }
    [[nodiscard]] const juce::String& getInputIdentifier() const noexcept { return inputIdentifier; }
    [[nodiscard]] const juce::String& getOutputName() const noexcept { return outputName; }
    [[nodiscard]] const juce::String& getOutputIdentifier() const noexcept { return outputIdentifier; }

    /** A request is sent and awaits its reply, or is held back to go out. */
    [[nodiscard]] bool isRequestPending() const noexcept { return pendingExpecting != Expecting::nothing || holdingBack; }
    [[nodiscard]] Expecting getPendingExpecting() const noexcept { return pendingExpecting; }
    [[nodiscard]] const std::vector<u8>& getPendingBytes() const noexcept { return pendingBytes; }

    /** The pending request has not gone out yet: a check is out, and it
        waits for the check's reply. */
    [[nodiscard]] bool isHoldingBack() const noexcept { return holdingBack; }

    /** A request timed out (or a check is out) and its reply may still come:
        the link is out of step, and the next request goes out after a check. */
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
    };

    void matchIncoming (const std::vector<u8>& message);
    void sendNow();
    void sendCheck();
    [[nodiscard]] int checkSlot() const;
    void checkTimedOut();
    bool matchOwed (const std::vector<u8>& message);
    void deliver (DeviceEvent event);
    void fail (const juce::String& text, const std::vector<u8>& refused = {});

    std::shared_ptr<MidiDeviceProvider> provider;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::String inputName, inputIdentifier, outputName, outputIdentifier;

    Timing timing;
    Expecting pendingExpecting = Expecting::nothing;
    std::vector<u8> pendingBytes;
    int timeoutMs = 0;

    // The pending request (pendingBytes, pendingExpecting) has not gone out:
    // a check is out (the last of `owed`), waiting for its reply.
    bool holdingBack = false;

    // Requests sent since the link was last in step whose replies may still
    // come, oldest first: those that timed out, and every check sent.
    std::deque<Request> owed;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceConnection)

    // Made at construction so that the input thread only copies it.
    juce::WeakReference<DeviceConnection> self;

    JUCE_DECLARE_NON_COPYABLE (DeviceConnection)
};

} // namespace zarn::device
