#pragma once

// What the MIDI sender threads share: the clock they read, how one pass of a
// sender says how long to wait before the next, and how a sender thread is
// started.
//
// Every time a sender handles (event times, the transport snapshot's block
// time, now) is in milliseconds on the same monotonic clock, the framework's
// high-resolution millisecond counter, unless a test hands a sender a clock
// of its own.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarn::device
{
using u8 = std::uint8_t;

/** The clock a sender thread reads. Any thread; must not block. */
class TimeSource
{
public:
    virtual ~TimeSource() = default;

    /** Milliseconds on a monotonic clock. */
    [[nodiscard]] virtual double nowMs() const noexcept = 0;
};

/** juce::Time::getMillisecondCounterHiRes: monotonic, microsecond
    resolution, shared by the whole process. */
[[nodiscard]] const TimeSource& systemTimeSource() noexcept;

/** What a sender thread does after one pass of its loop. */
struct SenderPause
{
    enum class Kind
    {
        none, ///< go straight on to the next pass
        yield, ///< give the processor away once, then go on
        sleep ///< wait `ms` whole milliseconds (cut short by a stop request)
    };

    Kind kind = Kind::none;
    int ms = 0;

    [[nodiscard]] static SenderPause goOn() noexcept { return {}; }
    [[nodiscard]] static SenderPause yieldOnce() noexcept { return { Kind::yield, 0 }; }
    [[nodiscard]] static SenderPause sleepFor (int ms) noexcept;

    /** How to wait for something due `untilDueMs` from now: sleep until about
        1 ms before it (never longer than `longestSleepMs`), then yield until
        it is due, so that the thread wakes in time without a timer service. */
    [[nodiscard]] static SenderPause towards (double untilDueMs, int longestSleepMs) noexcept;

    bool operator== (const SenderPause&) const = default;
};

/** Carries out `pause` on `thread`, which must be the calling thread. Sleeps
    use the thread's own wait, so that stopThread's notify ends them at once. */
void pauseSenderThread (juce::Thread& thread, SenderPause pause);

/** Starts a sender thread at the highest priority the system grants. On Linux
    the framework's "highest" priority is an ordinary time-shared thread, so a
    real-time (round-robin) thread at a low real-time priority is tried first:
    above every time-shared thread, below audio servers' real-time threads.
    Without the right to real-time scheduling it falls back to "highest".
    Returns false only when no thread could be started. */
bool startSenderThread (juce::Thread& thread);

/** The range of the clock delay and of the senders' offsets, in ms. */
inline constexpr double minDelayMs = -100.0;
inline constexpr double maxDelayMs = 300.0;

/** `ms` held to the delay range; something that is not a number is 0. */
[[nodiscard]] double limitDelayMs (double ms) noexcept;

/** How long a sender is given to stop its thread. */
inline constexpr int senderStopTimeoutMs = 2000;

} // namespace zarn::device
