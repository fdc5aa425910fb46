#include "VirtualTime.h"

#include "Pump.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace zarn::sim
{
namespace
{
using Milliseconds = std::chrono::duration<double, std::milli>;

/** Dispatches what the message loop holds; true when nothing but the
    marker posted here was in it. Never sleeps while messages are there. */
bool drainMessages()
{
    const auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    int dispatched = 0;
    Deadline limit (5000);
    while (! *delivered && ! limit.passed())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        ++dispatched;
    }
    return dispatched <= 1;
}
} // namespace

VirtualTime::VirtualTime (SimulatedMidi& m, zarn::device::DeviceConnection& l) : midi (m), link (l)
{
    midi.useManualClock();
    start = midi.now();
    link.setClock ([this] { return nowMs(); });
}

VirtualTime::~VirtualTime()
{
    link.setClock ({});
}

double VirtualTime::nowMs() const
{
    return Milliseconds (midi.now() - start).count();
}

void VirtualTime::at (double ms, std::function<void()> action)
{
    actions.emplace (ms, std::move (action));
}

void VirtualTime::settle()
{
    for (;;)
    {
        waitUntil ([this] { return midi.dueDeliveries() == 0; }, 20000);
        if (drainMessages() && midi.dueDeliveries() == 0)
            return;
    }
}

bool VirtualTime::run (const std::function<bool()>& done, double untilMs)
{
    for (;;)
    {
        settle();
        if (done())
            return true;

        // The next thing due, whichever it is.
        std::optional<double> next;
        const auto consider = [&next] (double t)
        {
            if (! next.has_value() || t < *next)
                next = t;
        };
        if (const auto due = midi.nextDue())
            consider (Milliseconds (*due - start).count());
        if (const auto deadline = link.nextDeadline())
            consider (*deadline);
        if (! actions.empty())
            consider (actions.begin()->first);
        if (! next.has_value() || *next > untilMs)
            return false;

        // Rounded up to the clock's tick, so that what is due has come.
        const auto to = std::max (*next, nowMs());
        midi.advanceTo (start + std::chrono::nanoseconds ((long long) std::ceil (to * 1.0e6)));

        // The link takes its deadline as come (its time moves to it).
        if (const auto deadline = link.nextDeadline(); deadline.has_value() && *deadline <= nowMs() + 1.0e-3)
            link.timerCallback();

        while (! actions.empty() && actions.begin()->first <= nowMs() + 1.0e-3)
        {
            auto action = std::move (actions.begin()->second);
            actions.erase (actions.begin());
            action();
            settle();
        }
    }
}

} // namespace zarn::sim
