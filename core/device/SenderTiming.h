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

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <semaphore.h>
#endif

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

/** Lets a sender thread sleep until another thread says there is work, so
    that an idle sender does not wake at all. wake() never blocks and takes no
    lock (a semaphore post, and only while the sender actually sleeps), so the
    audio thread may call it. Where no such semaphore is available the sleep
    is cut into 1 ms waits that look for work. */
class SenderWakeup
{
public:
    SenderWakeup();
    ~SenderWakeup();

    /** Sender thread: sleeps up to `ms` (above 0), or not at all when
        `hasWork` says there is work once the sleep has been announced; a
        wake() ends the sleep. */
    template <typename HasWork>
    void sleepUnless (HasWork&& hasWork, int ms)
    {
        asleep.store (true);
        if (! hasWork())
            sleep (ms, hasWork);
        asleep.store (false);
    }

    /** Any thread: ends the sender's sleep, if it sleeps. */
    void wake() noexcept;

private:
    template <typename HasWork>
    void sleep (int ms, HasWork& hasWork)
    {
#if defined(__linux__)
        juce::ignoreUnused (hasWork);
        waitForPost (ms);
#else
        for (int left = ms; left > 0 && asleep.load() && ! hasWork(); --left)
            juce::Thread::sleep (1);
#endif
    }

    void waitForPost (int ms) noexcept;

    std::atomic<bool> asleep { false };
#if defined(__linux__)
    sem_t posted;
#endif

    JUCE_DECLARE_NON_COPYABLE (SenderWakeup)
};

/** The range of the clock delay and of the senders' offsets, in ms. */
inline constexpr double minDelayMs = -100.0;
inline constexpr double maxDelayMs = 300.0;

/** `ms` held to the delay range; something that is not a number is 0. */
[[nodiscard]] double limitDelayMs (double ms) noexcept;

/** How long a sender is given to stop its thread. */
inline constexpr int senderStopTimeoutMs = 2000;

} // namespace zarn::device
