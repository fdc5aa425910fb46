#include "Pump.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace zarn::sim
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Tasks ready to run per core, from /proc/loadavg ("1.20 0.80 0.50 3/210
    4321": the one-minute average, then the tasks running now). The average
    follows a change of load only slowly; the count of this moment sees a
    burst at once. */
double readLoad()
{
    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    double average = 0.0;
    int running = 0, total = 0;
    if (auto* file = std::fopen ("/proc/loadavg", "r"))
    {
        if (std::fscanf (file, "%lf %*f %*f %d/%d", &average, &running, &total) != 3)
        {
            average = 0.0;
            running = 0;
        }
        std::fclose (file);
    }
    // The running count includes the reader itself.
    const auto ready = std::max (average, (double) (running - 1));
    return std::max (1.0, ready / (double) cores);
}

} // namespace

double machineLoad()
{
    static std::mutex lock;
    static double load = 1.0;
    static double readAt = -1.0e9;

    const std::scoped_lock guard (lock);
    const auto now = nowMs();
    if (now - readAt >= 100.0)
    {
        load = readLoad();
        readAt = now;
    }
    return load;
}

double patience()
{
    return slowdown * machineLoad();
}

double limitMs (double idleMs)
{
    return idleMs * patience();
}

Deadline::Deadline (double idleMs)
    : budget (idleMs),
      last (nowMs())
{
}

bool Deadline::passed()
{
    const auto now = nowMs();
    spent += (now - last) / patience();
    last = now;
    return spent >= budget;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    Deadline limit (timeoutMs);
    while (! done())
    {
        if (limit.passed())
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

bool waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    Deadline limit (timeoutMs);
    while (! done())
    {
        if (limit.passed())
            return done();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

bool deliverPosted (int timeoutMs)
{
    const auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { *delivered = true; });
    return pumpUntil ([delivered]
                      { return *delivered; },
                      timeoutMs);
}

void pumpFor (int ms)
{
    const auto end = nowMs() + ms;
    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

void pumpSpell (int idleMs)
{
    deliverPosted();
    Deadline spell (idleMs);
    while (! spell.passed())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

} // namespace zarn::sim
