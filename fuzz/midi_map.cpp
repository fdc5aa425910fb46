// MIDI map files: a map that reads writes a file's text that reads again to
// the same map and the same controller input.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "state/MidiMapFile.h"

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

    const auto written = zarn::xml::parse (zarn::mapfile::toText (map, port, portName));
    KELVANE_FUZZ_CHECK (written.root != nullptr);
    const auto writtenTree = zarn::xml::toValueTree (*written.root);
    zarn::MidiMap again;
    KELVANE_FUZZ_CHECK (zarn::MidiMap::fromValueTree (writtenTree, again).isEmpty());
    KELVANE_FUZZ_CHECK (again == map);

    // A name without its input is not written.
    juce::String portAgain, portNameAgain;
    zarn::MidiMap::presetPortOf (writtenTree, portAgain, portNameAgain);
    KELVANE_FUZZ_CHECK (portAgain == port);
    KELVANE_FUZZ_CHECK (portNameAgain == (port.isEmpty() ? juce::String() : portName));
    return 0;
}
