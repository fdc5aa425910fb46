#pragma once

// Small rules of the 64 slots that the processor's slot, gesture and scale
// code all follow: which numbers name a slot, where a pattern put into a slot
// says it stands, and that a slot whose pattern changes is in use.

#include "processor/PluginProcessor.h"

namespace zarn::slots
{
inline bool inRange (int slot) noexcept
{
    return slot >= 0 && slot < KelvaneAudioProcessor::numSlots;
}

inline int validSlot (int slot) noexcept
{
    return juce::jlimit (0, KelvaneAudioProcessor::numSlots - 1, slot);
}

/** The pattern as it stands in `slot` (group and pattern number). */
inline zarn::domain::Pattern located (zarn::domain::Pattern p, int slot)
{
    p.location = zarn::domain::Location { slot / 16, slot % 16 };
    return p;
}

/** An edited pattern into a slot value (located at the slot the value came
    from); a slot whose pattern changes is in use. */
inline void putPattern (zarn::SlotValue& v, const zarn::domain::Pattern& p)
{
    auto here = p;
    here.location = v.pattern.location;
    if (here == v.pattern)
        return;
    v.pattern = here;
    v.used = true;
}

} // namespace zarn::slots
