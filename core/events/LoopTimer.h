#pragma once

// A timer whose callback runs on the message thread, woken by the kernel
// inside the message loop's own wait.
//
// A juce::Timer wakes the framework's timer thread, which then posts a message
// and waits for the message thread to run it: three wake-ups a tick, and more
// when timers of different periods fall apart. On Linux this timer is a timer
// file descriptor in the message loop's poll (the framework's own way of
// watching descriptors), so a tick wakes only the message thread, once. Where
// the message loop is another one, it falls back to a juce::Timer.
//
// The callback runs on the message thread. Start and stop it there, or on
// the thread (a host's) that makes or destroys its owner: a start or stop
// there, like a destruction, waits for a tick that runs at that moment to
// end (so the tick must not wait for that thread). Like juce::Timer, ticks that fall
// due while the message thread is busy are merged into one call. The
// callback may stop, restart or destroy the timer.

#include <functional>
#include <memory>

namespace zarn::events
{
class LoopTimer final
{
public:
    explicit LoopTimer (std::function<void()> onTick);
    ~LoopTimer();

    LoopTimer (const LoopTimer&) = delete;
    LoopTimer& operator= (const LoopTimer&) = delete;

    /** Ticks every `intervalMs` (at least 1) from now on, replacing any
        earlier start. */
    void start (int intervalMs);
    void stop();

    [[nodiscard]] bool isRunning() const noexcept { return intervalMs > 0; }
    /** The interval in milliseconds; 0 while stopped. */
    [[nodiscard]] int getInterval() const noexcept { return intervalMs; }

private:
    struct Shared;

    std::function<void()> tick;
    std::shared_ptr<Shared> shared;
    int intervalMs = 0;
};

} // namespace zarn::events
