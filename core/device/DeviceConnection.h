#pragma once

// The one link to the TD-3-MO: the unit's MIDI input and output, and the rule
// that at most one request to the unit is outstanding. It sends complete SysEx
// messages, matches what comes back against the pending request, gives up on
// it after 3000 ms and reports everything as DeviceEvent values to one
// receiver on the message thread.
//
// A reply is never taken for a request other than its own. After a time-out
// the request's reply may still be on its way, so the link holds it as
// stale: when it arrives it is dropped (an `unmatched` event that says it
// came late), and the next request waits until it has come or a short quiet
// period (1000 ms from the time-out) has passed before it goes out. A
// request held back this way is pending: `send` has returned true, and its
// `sent` event, or a `failed` one when a port has gone meanwhile, follows
// when it goes out.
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

#include <functional>
#include <memory>

namespace zarn::device
{
/** How long the unit link waits, in ms. The product keeps the defaults;
    tests may shorten them to run quickly. */
struct LinkTiming
{
    int replyTimeoutMs = 3000; ///< a request without a reply times out after this
    int quietPeriodMs = 1000; ///< after a time-out, the next request waits this long for the late reply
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
        it was. Within the quiet period after a time-out the message is held
        back (see above) and true is returned at once. */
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

    /** The reply time-out, or the end of the quiet period that holds a
        request back. */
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

    /** The pending request has not gone out yet: it waits for a timed-out
        request's late reply or the end of the quiet period. */
    [[nodiscard]] bool isHoldingBack() const noexcept { return holdingBack; }

    /** A timed-out request whose reply, should it still come, is dropped. */
    [[nodiscard]] bool isHoldingStale() const noexcept { return staleExpecting != Expecting::nothing; }

    /** The reply time-out of the last request: 3000, or 0 before any. */
    [[nodiscard]] int getTimeoutMs() const noexcept { return timeoutMs; }

    [[nodiscard]] MidiDeviceProvider& getProvider() const noexcept { return *provider; }

    /** Recursive and priority-inheriting; guards `output` and every message
        written to it. */
    juce::CriticalSection outputLock;

private:
    void matchIncoming (const std::vector<u8>& message);
    void sendNow();
    void forgetStale();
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
    // it waits for the quiet period.
    bool holdingBack = false;

    // The last timed-out request, and when it timed out (ms on the
    // high-resolution counter).
    Expecting staleExpecting = Expecting::nothing;
    std::vector<u8> staleBytes;
    double staleSinceMs = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceConnection)

    // Made at construction so that the input thread only copies it.
    juce::WeakReference<DeviceConnection> self;

    JUCE_DECLARE_NON_COPYABLE (DeviceConnection)
};

} // namespace zarn::device
