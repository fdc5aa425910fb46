#pragma once

// A simulated TD-3-MO on a simulated MIDI bus, the real unit link with both
// ports open on it, and the test driver as its receiver: the bench the write
// and backup tests run on.

#include "Pump.h"
#include "SimulatedTd3.h"
#include "UnitDriver.h"
#include "core/protocol/Td3Dump.h"

namespace zarn::sim
{
struct UnitBench
{
    UnitBench()
    {
        // The bench's unit is connected once and answers in order: no reply
        // comes twice or overtakes another, so the link doubts no reply and
        // waits for none here, and every step is exactly one message. Tests
        // of copies and replies out of order set their times.
        link.setTiming ({ zarn::device::LinkTiming {}.replyTimeoutMs, 0, 0 });
        link.openInput (unit.input());
        link.openOutput (unit.output());
    }

    /** What happens when the link is stuck: time passes at once. Copies
        that lag come first. A request held back for a check after a time-out
        gets the late replies the unit kept back, which so arrive after the
        time-out and before the check's reply; otherwise the link's timer
        fires (the time-out of a request or of a check, or the end of a copy
        window). */
    void letTimePass()
    {
        if (unit.laggingCopies() > 0)
            unit.releaseLagging();
        else if (link.isHoldingBack() && unit.heldReplies() > 0)
            unit.releaseHeld();
        else
            link.timerCallback();
    }

    /** After a time-out, puts the link back in step as the next request
        would: a read of group 4, pattern 16 goes out after a check, and both
        are answered. */
    void backInStep()
    {
        if (! link.isOutOfStep())
            return;
        link.send (*zarn::protocol::td3DumpRequest (3, 15), zarn::device::Expecting::patternDump);
        runUntil ([this] { return ! link.isRequestPending(); });
    }

    /** Runs the message loop until `done`. Whenever the link is stuck,
        waiting with no message on its way from the unit and nothing
        happening for a few milliseconds, `whenStuck` makes time pass
        (letTimePass by default), so a silent unit costs no real waiting. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000, std::function<void()> whenStuck = {})
    {
        zarn::sim::Deadline limit (timeoutMs);
        auto seen = driver.events.size();
        int stillSlices = 0;
        while (! done() && ! limit.passed())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (done())
                break;

            const bool still = link.isRequestPending() && midi->pendingDeliveries() == 0 && driver.events.size() == seen;
            seen = driver.events.size();
            stillSlices = still ? stillSlices + 1 : 0;
            if (stillSlices >= 3)
            {
                stillSlices = 0;
                if (whenStuck)
                    whenStuck();
                else
                    letTimePass();
            }
        }
        return done();
    }

    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    SimulatedTd3 unit { *midi };
    zarn::device::DeviceConnection link { midi };
    UnitDriver driver { link };
};

} // namespace zarn::sim
