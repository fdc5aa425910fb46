#include "Pump.h"

#include <juce_events/juce_events.h>

#include <sched.h>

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

/** The cores this program may run on: those of its affinity mask (a run
    held to some cores with taskset, or a container's cpuset), which may be
    fewer than the machine has. Counted as the machine's are counted, the
    load of a program held to two of eight busy cores would read a quarter
    of what it meets. */
unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (::sched_getaffinity (0, sizeof set, &set) == 0 && CPU_COUNT (&set) > 0)
        return (unsigned) CPU_COUNT (&set);
    return std::max (1u, std::thread::hardware_concurrency());
}

/** Tasks ready to run per usable core, from /proc/loadavg ("1.20 0.80 0.50
    3/210 4321": the one-minute average, then the tasks running now, both of
    the whole machine). The average follows a change of load only slowly;
    the count of this moment sees a burst at once. Where the program may use
    only some of the cores, the machine's tasks are counted against those:
    a limit then stretches further than it needs, never too little. */
double readLoad()
{
    static const auto cores = usableCores();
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
