#include "core/events/LoopTimer.h"

#include "core/events/WatchedDescriptor.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#endif

namespace zarn::events
{
#if JUCE_LINUX || JUCE_BSD

struct LoopTimer::Shared final : WatchedDescriptor
{
    explicit Shared (LoopTimer& t) : WatchedDescriptor (::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)), owner (&t) {}

    void arm (int ms) const noexcept
    {
        if (fd < 0)
            return;
        itimerspec spec {};
        if (ms > 0)
        {
            spec.it_interval.tv_sec = ms / 1000;
            spec.it_interval.tv_nsec = (long) (ms % 1000) * 1000000L;
            spec.it_value = spec.it_interval;
        }
        (void) ::timerfd_settime (fd, 0, &spec, nullptr);
    }

    void readable() override
    {
        // Every expiration since the last read makes one tick.
        std::uint64_t expirations = 0;
        if (::read (fd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations))
            return;
        // The owner cannot go between the look and the call: its destructor
        // waits for the tick (or, in the tick itself, goes through).
        const std::lock_guard<std::recursive_mutex> calling (ownerLock);
        if (auto* t = owner; t != nullptr && t->isRunning())
            t->tick();
    }

    void disown()
    {
        const std::lock_guard<std::recursive_mutex> calling (ownerLock);
        owner = nullptr;
    }

    std::recursive_mutex ownerLock;
    LoopTimer* owner; // guarded by ownerLock
};

LoopTimer::LoopTimer (std::function<void()> onTick) : tick (std::move (onTick)), shared (std::make_shared<Shared> (*this))
{
    shared->startWatching();
}

LoopTimer::~LoopTimer()
{
    shared->disown();
    shared->arm (0);
    shared->stopWatching();
}

// A host starts the timer on its own thread as it makes an instance, and
// stops it as it destroys one, while the loop may look at it: the interval
// changes under the lock the loop looks under (a tick holds it already).
void LoopTimer::start (int ms)
{
    const std::lock_guard<std::recursive_mutex> changing (shared->ownerLock);
    intervalMs = juce::jmax (1, ms);
    shared->arm (intervalMs);
}

void LoopTimer::stop()
{
    const std::lock_guard<std::recursive_mutex> changing (shared->ownerLock);
    intervalMs = 0;
    shared->arm (0);
}

#else

struct LoopTimer::Shared final : juce::Timer
{
    explicit Shared (LoopTimer& t) : owner (t) {}
    void timerCallback() override { owner.tick(); }

    LoopTimer& owner;
};

LoopTimer::LoopTimer (std::function<void()> onTick) : tick (std::move (onTick)), shared (std::make_shared<Shared> (*this)) {}

LoopTimer::~LoopTimer()
{
    shared->stopTimer();
}

void LoopTimer::start (int ms)
{
    intervalMs = juce::jmax (1, ms);
    shared->startTimer (intervalMs);
}

void LoopTimer::stop()
{
    intervalMs = 0;
    shared->stopTimer();
}

#endif

} // namespace zarn::events
