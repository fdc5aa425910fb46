// MIDI map files: a map that reads writes a file's text that reads again to
// the same map and the same controller input; and whatever text a map holds
// reads back from its file.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/MidiMapFile.h"

namespace
{
/** A map whose binding, device and controller input carry whatever the input
    holds reads back with each text as the program's XML writer puts it (a
    character XML cannot carry as U+FFFD). */
void checkTextsReadBack (const juce::String& text)
{
    zarn::MidiMap map;
    map.bindings.push_back ({ 1, 74, "param:cutoff", text, "device", text });
    map.bindings.push_back ({ 0, 71, "ui:" + text + "x", "Second", {}, {} });

    const auto file = kelvane::fuzz::privateHome().getChildFile ("texts.klvnmap");
    if (! zarn::mapfile::write (file, map, text, text))
    {
        // Refused only when the reader would refuse the file for its size.
        KELVANE_FUZZ_CHECK ((juce::int64) zarn::mapfile::toText (map, text, text).getNumBytesAsUTF8() > zarn::mapfile::maxFileBytes);
        return;
    }
    const auto read = zarn::mapfile::read (file);
    KELVANE_FUZZ_CHECK (read.error.isEmpty());
    KELVANE_FUZZ_CHECK (read.map.bindings.size() == 2);

    const auto readBack = zarn::xml::writable (text);
    KELVANE_FUZZ_CHECK (read.map.bindings[0].name == readBack);
    KELVANE_FUZZ_CHECK (read.map.bindings[0].portName == readBack);
    KELVANE_FUZZ_CHECK (read.map.bindings[1].target == "ui:" + readBack + "x");
    KELVANE_FUZZ_CHECK (read.port == readBack);
    KELVANE_FUZZ_CHECK (read.portName == (text.isEmpty() ? juce::String() : readBack));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkTextsReadBack (kelvane::fuzz::textOf (data, size));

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
