#pragma once

// The one refresh of the pages that follow the playhead. While at least one
// follower wants it, every follower is called every 16 ms (the display's frame
// rate, about; the playhead moves by whole steps, 8 to 20 times a second, so a
// faster refresh would show nothing more); while none does, it does not tick
// at all. One clock serves every window of the process, so that two windows
// playing wake the message thread no more often than one.
//
// It ticks on the message loop's own timer (zarn::events::LoopTimer), which
// wakes only the message thread. Hold it through a juce::SharedResourcePointer.
// Message thread only; a follower may leave (or another join) during its call.

#include "core/events/LoopTimer.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarn::ui
{
class PlayheadClock final
{
public:
    static constexpr int intervalMs = 16;

    class Follower
    {
    public:
        virtual ~Follower() = default;
        /** Called every tick while following. */
        virtual void playheadTick() = 0;
    };

    PlayheadClock();

    /** Starts calling `f` every tick (nothing when it already is). */
    void follow (Follower& f);
    /** Stops calling `f`; the clock stops with its last follower. */
    void leave (Follower& f);

    [[nodiscard]] bool isFollowedBy (const Follower& f) const;
    [[nodiscard]] bool isTicking() const noexcept { return timer.isRunning(); }

private:
    void tick();

    std::vector<Follower*> followers;
    zarn::events::LoopTimer timer;

    JUCE_DECLARE_NON_COPYABLE (PlayheadClock)
};

} // namespace zarn::ui
