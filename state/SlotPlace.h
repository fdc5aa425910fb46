#pragma once

// Small rules of the 64 slots that the slot bank and the processor's slot,
// gesture and scale code all follow: which numbers name a slot, where a
// pattern put into a slot says it stands, and that a slot whose pattern
// changes is in use.

#include "state/SlotValue.h"

#include <algorithm>

namespace zarn::slots
{
inline bool inRange (int slot) noexcept
{
    return slot >= 0 && slot < SessionState::numSlots;
}

inline int validSlot (int slot) noexcept
{
    return std::clamp (slot, 0, SessionState::numSlots - 1);
}

/** The pattern as it stands in `slot` (group and pattern number). */
inline domain::Pattern located (domain::Pattern p, int slot)
{
    p.location = domain::Location { slot / 16, slot % 16 };
    return p;
}

/** An edited pattern into a slot value (located at the slot the value came
    from); a slot whose pattern changes is in use. */
inline void putPattern (SlotValue& v, const domain::Pattern& p)
{
    auto here = p;
    here.location = v.pattern.location;
    if (here == v.pattern)
        return;
    v.pattern = here;
    v.used = true;
}

} // namespace zarn::slots
