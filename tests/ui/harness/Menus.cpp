#include "Menus.h"

#include <algorithm>

namespace zarn::uitest
{
namespace
{
struct Sighting
{
    juce::Component::SafePointer<juce::Component> menu;
    juce::uint32 firstSeen;
};

std::vector<Sighting>& sightings()
{
    static std::vector<Sighting> seen;
    return seen;
}

} // namespace

juce::uint32 menuFirstSeen (juce::Component& menu)
{
    auto& seen = sightings();
    // A closed menu's entry goes, so that a new menu at its address counts
    // as new.
    seen.erase (std::remove_if (seen.begin(), seen.end(), [] (const Sighting& s)
                                { return s.menu == nullptr; }),
                seen.end());
    for (const auto& s : seen)
        if (s.menu == &menu)
            return s.firstSeen;
    seen.push_back ({ &menu, juce::Time::getMillisecondCounter() });
    return seen.back().firstSeen;
}

void noteMenu (juce::Component& menu)
{
    menuFirstSeen (menu);
}

} // namespace zarn::uitest
