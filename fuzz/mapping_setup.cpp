// The shared MIDI mapping file: a setup that reads writes a text that reads
// again to the same setup.

#include "FuzzCheck.h"

#include "processor/PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using Setup = KelvaneAudioProcessor::MappingSetup;

    const auto read = Setup::fromXmlString (kelvane::fuzz::textOf (data, size));
    if (! read.has_value())
        return 0;

    KELVANE_FUZZ_CHECK (read->channel >= 0 && read->channel <= 16);
    const auto again = Setup::fromXmlString (read->toXmlString());
    KELVANE_FUZZ_CHECK (again.has_value());
    KELVANE_FUZZ_CHECK (*again == *read);
    return 0;
}
