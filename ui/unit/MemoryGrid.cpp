#include "ui/unit/MemoryGrid.h"

juce::String MemoryGrid::shortName (int slot)
{
    slot = juce::jlimit (0, 63, slot);
    return juce::String (slot / 16 + 1) + "-" + (slot % 16 < 8 ? "A" : "B") + juce::String (slot % 8 + 1);
}
