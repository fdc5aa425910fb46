#pragma once

// A simulated TD-3-MO on a simulated MIDI bus, the real unit link with both
// ports open on it, and the test driver as its receiver: the bench the write
// and backup tests run on.

#include "Pump.h"
#include "SimulatedTd3.h"
#include "UnitDriver.h"

namespace zarn::sim
{
struct UnitBench
{
    UnitBench()
    {
        link.openInput (unit.input());
        link.openOutput (unit.output());
    }

    /** Whether the link waits for a reply that nothing is bringing: no
        message on its way from the unit, and nothing happening while the
        message queue is drained. */
    bool stuck()
    {
        if (! link.isRequestPending() || midi->pendingDeliveries() != 0)
            return false;
        const auto eventsBefore = driver.events.size();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return link.isRequestPending() && midi->pendingDeliveries() == 0 && driver.events.size() == eventsBefore;
    }

    /** Runs the message loop until `done`, letting the link's time-out fire
        at once (instead of after 3000 ms) whenever the unit stays silent. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            pumpUntil (done, 20);
            if (! done() && stuck())
                link.timerCallback();
        }
        return done();
    }

    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    SimulatedTd3 unit { *midi };
    zarn::device::DeviceConnection link { midi };
    UnitDriver driver { link };
};

} // namespace zarn::sim
