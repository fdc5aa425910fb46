#pragma once

// The names of the 64 memory slots as the memory grid shows them.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class MemoryGrid final
{
public:
    /** The group (slot / 16 + 1), "-", A for patterns 1-8 or B for 9-16 of
        the group, then the number within the half: slot 0 is "1-A1", slot 63
        "4-B8". The slot is held to 0-63. */
    [[nodiscard]] static juce::String shortName (int slot);
};
