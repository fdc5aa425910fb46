// MIDI map files: a map that reads writes a tree that reads again, through
// XML text, to the same map.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "state/MidiMap.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto xml = zarn::xml::parse (data, size);
    if (xml.root == nullptr)
        return 0;

    const auto tree = zarn::xml::toValueTree (*xml.root);
    juce::String port, portName;
    zarn::MidiMap::presetPortOf (tree, port, portName);

    zarn::MidiMap map;
    if (zarn::MidiMap::fromValueTree (tree, map).isNotEmpty())
    {
        KELVANE_FUZZ_CHECK (map.bindings.empty());
        return 0;
    }

    for (const auto& b : map.bindings)
        (void) zarn::MidiMap::describe (b);

    const auto written = zarn::xml::parse (map.toValueTree().toXmlString());
    KELVANE_FUZZ_CHECK (written.root != nullptr);
    zarn::MidiMap again;
    KELVANE_FUZZ_CHECK (zarn::MidiMap::fromValueTree (zarn::xml::toValueTree (*written.root), again).isEmpty());
    KELVANE_FUZZ_CHECK (again == map);
    return 0;
}
