#include "core/device/SenderTiming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace zarn::device
{
namespace
{
class SystemTimeSource final : public TimeSource
{
public:
    double nowMs() const noexcept override { return juce::Time::getMillisecondCounterHiRes(); }
};
} // namespace

const TimeSource& systemTimeSource() noexcept
{
    static const SystemTimeSource source;
    return source;
}

SenderPause SenderPause::sleepFor (int ms) noexcept
{
    // A sleep of less than a whole millisecond is a yield.
    return ms >= 1 ? SenderPause { Kind::sleep, ms } : yieldOnce();
}

SenderPause SenderPause::towards (double untilDueMs, int longestSleepMs) noexcept
{
    if (untilDueMs >= 1.5)
        return sleepFor ((int) std::min (untilDueMs - 1.0, (double) longestSleepMs));
    if (untilDueMs > 0.0)
        return yieldOnce();
    return goOn();
}

void pauseSenderThread (juce::Thread& thread, SenderPause pause)
{
    switch (pause.kind)
    {
        case SenderPause::Kind::sleep:
            thread.wait (pause.ms);
            break;
        case SenderPause::Kind::yield:
            juce::Thread::yield();
            break;
        case SenderPause::Kind::none:
            break;
    }
}

bool startSenderThread (juce::Thread& thread)
{
    // Priority 1 of the framework's 0-10 scale: round-robin priority 10 of 99.
    if (thread.startRealtimeThread (juce::Thread::RealtimeOptions { 1, 0 }))
        return true;
    return thread.startThread (juce::Thread::Priority::highest);
}

SenderWakeup::SenderWakeup()
{
#if defined(__linux__)
    sem_init (&posted, 0, 0);
#endif
}

SenderWakeup::~SenderWakeup()
{
#if defined(__linux__)
    sem_destroy (&posted);
#endif
}

void SenderWakeup::wake() noexcept
{
    // One post per sleep at most: the exchange lets only the first waker in.
    if (asleep.exchange (false))
    {
#if defined(__linux__)
        sem_post (&posted);
#endif
    }
}

void SenderWakeup::waitForPost (int ms) noexcept
{
#if defined(__linux__)
    timespec until {};
    clock_gettime (CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long) (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    // A post left over from a sleep that had already ended only shortens
    // the next one.
    while (sem_clockwait (&posted, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
    {
    }
#else
    juce::ignoreUnused (ms);
#endif
}

double limitDelayMs (double ms) noexcept
{
    if (std::isnan (ms))
        return 0.0;
    return std::clamp (ms, minDelayMs, maxDelayMs);
}

} // namespace zarn::device
