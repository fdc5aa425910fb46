#pragma once

// Plays time-stamped MIDI messages (a pattern's notes) on one output, away
// from the audio thread so that the audio callback never waits for a driver.
//
// The audio thread queues each message with the time it is due (push); the
// sender's thread ("Kelvane pattern port") sends it then, in queue order,
// drops note-ons that are more than 150 ms late, remembers which notes sound,
// and ends them when the sender stops or changes port. Messages go either to
// a MIDI output opened through the device provider or, for the TD-3-MO, to a
// send function that writes to the unit link's output.
//
// Threads:
// - audio thread: push() only; it never blocks or allocates.
// - sender thread: sends under `lock`; with a send function it takes the
//   function's own locks after `lock` (the unit link's output lock).
// - clock thread: sendRealtime(), under `lock`.
// - message thread: everything else.
// Times are milliseconds on the sender's TimeSource (by default the
// framework's high-resolution millisecond counter, the clock of every time
// the audio thread stamps).

#include "core/device/MidiDeviceProvider.h"
#include "core/device/SenderTiming.h"

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>

namespace zarn::device
{
class PatternPortSender final : public juce::Thread,
                                private juce::Thread::Listener
{
public:
    using SendFunction = std::function<void (const juce::MidiMessage&)>;

    static constexpr int queueSize = 1024; ///< of which 1023 hold messages at once
    static constexpr double lateNoteOnMs = 150.0; ///< a note-on later than this is dropped
    static constexpr int idleSleepMs = 1000; ///< the longest sleep with nothing queued

    /** Nothing chosen, not enabled, not open, offset 0, nothing queued or
        sounding. Ports are opened through `provider`; times are read from
        `time`, which must outlive the sender. */
    explicit PatternPortSender (std::shared_ptr<MidiDeviceProvider> provider = defaultMidiDeviceProvider(),
                                const TimeSource& time = systemTimeSource());

    /** Clears `enabled`, stops the thread and silences what sounds, then lets
        go of the send function and the output. */
    ~PatternPortSender() override;

    //==============================================================================
    // Audio thread

    /** Queues a message of 1-3 bytes due at `timeMs`; never blocks.

        Room is kept so that a note-off is never lost: every note-on queued
        holds back one place for the note-off that will end it. A note-on (or
        any other message) that would take one of those places is dropped, so
        when the queue runs short the newest note-ons go first and every note
        that was queued can still be ended. Other sizes are ignored; with all
        1023 places taken anything is dropped.

        Returns whether the message was queued. One producer thread only. */
    bool push (const u8* bytes, int size, double timeMs) noexcept;

    //==============================================================================
    // Message thread

    /** Chooses the output. A new device, or the same one while not open:
        silences the old port, forgets any send function, takes the device's
        name and identifier, sets `enabled` and opens it. The same device
        while open: nothing. An empty identifier: clears `enabled`, silences
        and forgets the port. */
    void choose (const juce::MidiDeviceInfo& device);

    /** Sends through `function` instead of an output (the TD-3-MO, whose notes
        share the unit link's port): silences the old port, installs the
        function under `lock`, takes the name and identifier, sets `enabled`
        and opens. The function is called on the sender thread while `lock` is
        held; it may take locks that rank below it (the link's output lock). */
    void useSendFunction (SendFunction function, const juce::String& name, const juce::String& identifier);

    /** Without a send function, opens the chosen output and installs it
        (replacing any); when it does not open, the sender is stopped and
        silenced and false is returned. Then sets `open` and starts the thread
        (a running thread goes on). */
    bool openChosen();

    /** Stops the thread (at most 2000 ms), sends a note-off (8n nn 00) for
        every note that sounds, channel by channel and note by note, then
        closes the output and clears `open`. Queued messages stay queued. */
    void stopAndSilence();

    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    [[nodiscard]] const juce::String& getIdentifier() const noexcept { return identifier; }

    //==============================================================================
    // Any thread

    /** One real-time byte at once on the output, when one is open and the
        sender is open. Clock bytes never go to the send function. */
    void sendRealtime (u8 byte);

    /** A destination is chosen; the audio thread feeds the sender only then. */
    [[nodiscard]] bool isEnabled() const noexcept { return enabled.load(); }

    /** The destination is usable and the thread runs. */
    [[nodiscard]] bool isOpen() const noexcept { return open.load(); }

    /** Added to every message's due time: the clock delay, -100 to 300 ms
        (held to that range). */
    void setOffsetMs (double ms) noexcept { offsetMs.store (limitDelayMs (ms)); }
    [[nodiscard]] double getOffsetMs() const noexcept { return offsetMs.load(); }

    [[nodiscard]] int numQueued() const noexcept { return fifo.getNumReady(); }

    //==============================================================================
    // The sender thread's work

    /** One pass of the sender thread: sends the oldest queued message when it
        is due, or says how long to wait for it. The thread runs it in a loop;
        a test may drive it instead, on a clock of its own, while the thread
        is not running. */
    SenderPause runOnePass();

    /** Whether a note-on of this channel (0-15) and note sounds. */
    [[nodiscard]] bool isSounding (int channel, int note) const noexcept;

    /** Recursive and priority-inheriting; guards the output and the send
        function and is held while a message is sent. */
    juce::CriticalSection lock;

private:
    void run() override;
    void exitSignalSent() override { wakeup.wake(); }
    void sendNow (const juce::MidiMessage& message);

    struct Event
    {
        std::array<u8, 3> bytes {};
        u8 size = 0;
        double timeMs = 0.0;
    };

    using NoteBits = std::array<std::bitset<128>, 16>;

    std::shared_ptr<MidiDeviceProvider> provider;
    const TimeSource& time;

    juce::AbstractFifo fifo { queueSize };
    SenderWakeup wakeup; // push() ends the thread's sleep
    std::array<Event, queueSize> events;

    std::unique_ptr<MidiOutputPort> output;
    SendFunction sendFunction;
    juce::String name, identifier;

    std::atomic<bool> enabled { false };
    std::atomic<bool> open { false };
    std::atomic<double> offsetMs { 0.0 };

    // Sender thread (or, once it has stopped, stopAndSilence): note-ons sent
    // and not yet ended.
    NoteBits sounding;

    // Audio thread: note-ons queued whose note-off has not been queued yet;
    // each holds back one place in the queue.
    NoteBits awaitingOff;
    int numAwaitingOff = 0;

    JUCE_DECLARE_NON_COPYABLE (PatternPortSender)
};

} // namespace zarn::device
