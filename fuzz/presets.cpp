// Sound preset files (.klvnpreset), read from their bytes against the
// program's parameter tree as the program reads them: a preset that reads
// writes a text that reads again to the same preset, and that text is a
// fixed point.

#include "FuzzCheck.h"

#include "ParamHost.h"
#include "engine/presets/PresetFiles.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    static kelvane::test::ParamHost host;

    const auto file = kelvane::fuzz::privateHome().getChildFile ("fuzz.klvnpreset");
    if (! file.replaceWithData (data, size))
        return 0;

    juce::String error;
    const auto read = presets::fromFile (file, host.state, error);
    KELVANE_FUZZ_CHECK (read.has_value() == error.isEmpty());
    if (! read.has_value())
        return 0;

    const auto text = presets::toXmlText (*read);
    const auto again = presets::fromXmlText (text, host.state, error);
    KELVANE_FUZZ_CHECK (again.has_value());
    KELVANE_FUZZ_CHECK (again->name == read->name && again->kind == read->kind);
    KELVANE_FUZZ_CHECK (presets::toXmlText (*again) == text);
    return 0;
}
