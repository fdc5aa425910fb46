// The shared MIDI mapping file, read from its bytes as the program reads it:
// a setup that reads writes a text that reads again to the same setup.

#include "FuzzCheck.h"

#include "processor/PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using Setup = KelvaneAudioProcessor::MappingSetup;

    const auto file = kelvane::fuzz::privateHome().getChildFile ("Shared MIDI mapping.xml");
    if (! file.replaceWithData (data, size))
        return 0;

    const auto read = Setup::fromXmlFile (file);
    if (! read.has_value())
        return 0;

    KELVANE_FUZZ_CHECK (read->channel >= 0 && read->channel <= 16);
    const auto again = Setup::fromXmlString (read->toXmlString());
    KELVANE_FUZZ_CHECK (again.has_value());
    KELVANE_FUZZ_CHECK (*again == *read);
    return 0;
}
