#include "ui/kit/PlayheadClock.h"

#include <algorithm>

namespace zarn::ui
{
PlayheadClock::PlayheadClock() : timer ([this]
                                        { tick(); })
{
}

void PlayheadClock::follow (Follower& f)
{
    if (! isFollowedBy (f))
        followers.push_back (&f);
    if (! timer.isRunning())
        timer.start (intervalMs);
}

void PlayheadClock::leave (Follower& f)
{
    followers.erase (std::remove (followers.begin(), followers.end(), &f), followers.end());
    if (followers.empty())
        timer.stop();
}

bool PlayheadClock::isFollowedBy (const Follower& f) const
{
    return std::find (followers.begin(), followers.end(), &f) != followers.end();
}

void PlayheadClock::tick()
{
    // A follower may leave, or be destroyed by, another's tick: each is
    // called only while it still follows.
    const auto now = followers;
    for (auto* f : now)
        if (std::find (followers.begin(), followers.end(), f) != followers.end())
            f->playheadTick();
    if (followers.empty())
        timer.stop();
}

} // namespace zarn::ui
