/*
 * Builds the values a new session starts from; the session reader fills a default-constructed
 * SessionState, so what a saved tree leaves out keeps the values set here.
 */
#include "SessionState.h"

namespace zarn
{
domain::Pattern SessionState::restPattern()
{
    domain::Pattern p;
    for (auto& s : p.steps)
    {
        s.pitch = 24;
        s.rest = true;
    }
    return p;
}

SessionSetup::SessionSetup()
{
    clockTargets.push_back ({ "@td3", "TD-3-MO midi out" });

    // The session's own calibration is wider than the calibration type's.
    calibration = { 30.0f, 12000.0f, 0.0f, 5.0f, 0.0f, 2.0f };
}

SessionState::SessionState()
{
    pattern = restPattern();
    pattern.location = domain::Location { 0, 0 };

    for (int s = 0; s < numSlots; ++s)
    {
        auto& m = memory[(size_t) s];
        m = restPattern();
        // Sixteen patterns to a group: slot 17 is group 1, pattern 1.
        m.location = domain::Location { s / 16, s % 16 };
    }

    octaves.fill (domain::unsetBands());
}

} // namespace zarn
