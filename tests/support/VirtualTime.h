#pragma once

// One clock for a simulated unit, its bus, the unit link and whatever the
// test schedules (an edit on the unit, the user's answer to a question):
// time moves only when everything waits, and then straight to the next thing
// due. So a test of timings runs as fast as the program and the same on a
// busy machine: 3000 ms of the link's time-out or a copy 2500 ms late cost
// no real waiting, and what the program does between two times (a reply
// taken, the write sent after it) takes no time at all.
//
// The bus keeps a manual clock (SimulatedMidi::useManualClock) and the link
// reads it (DeviceConnection::setClock): its timer never fires by itself.
// run() drains the message loop (every delivery due and every job posted),
// then moves the clock to the earliest of the next delivery, the link's next
// deadline and the next scheduled action, and goes on.

#include "SimulatedMidi.h"
#include "core/device/DeviceConnection.h"

#include <functional>
#include <map>

namespace zarn::sim
{
class VirtualTime final
{
public:
    VirtualTime (SimulatedMidi& midi, zarn::device::DeviceConnection& link);
    ~VirtualTime();

    /** Milliseconds since the clock was made. */
    [[nodiscard]] double nowMs() const;

    /** Runs `action` on the message thread once the clock reaches `ms`
        (since it was made); actions due at one time run in the order given. */
    void at (double ms, std::function<void()> action);
    void after (double ms, std::function<void()> action) { at (nowMs() + ms, std::move (action)); }

    /** Runs until `done`, moving the clock whenever nothing happens. False
        when nothing is left to happen (stuck) or the clock passes
        `untilMs` (since it was made) first. */
    bool run (const std::function<bool()>& done, double untilMs = 1.0e9);

    /** Delivers what is due and every job posted, until the message loop
        is quiet. */
    void settle();

private:
    SimulatedMidi& midi;
    zarn::device::DeviceConnection& link;
    SimulatedMidi::Clock::time_point start;
    std::multimap<double, std::function<void()>> actions;
};

} // namespace zarn::sim
