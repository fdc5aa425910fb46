// Sound preset files (.klvnpreset), read from their bytes against the
// program's parameter tree as the program reads them: a preset that reads
// writes a text that reads again to the same preset, and that text is a
// fixed point. And a preset saved under whatever name the input holds reads
// back under that name as the program's XML writer puts it (a character XML
// cannot carry as U+FFFD), or is refused before anything is written when its
// file would be larger than the reader takes.

#include "FuzzCheck.h"

#include "ParamHost.h"
#include "core/files/XmlWriter.h"
#include "engine/presets/PresetFiles.h"

namespace
{
void checkNameReadsBack (const juce::String& name, const juce::AudioProcessorValueTreeState& parameters)
{
    using namespace zarn::presets;
    const auto readBack = zarn::xml::writable (name).trim();
    if (readBack.isEmpty())
        return; // the save dialog takes no blank name

    const auto file = kelvane::fuzz::privateHome().getChildFile ("named.klvnpreset");
    file.deleteFile();
    const Preset preset { name, Kind::synth, { { "cutoff", 1000.0f }, { "model:filter303", 1.0f } }, false, {}, {} };

    juce::String error;
    if (! save (preset, file, error))
    {
        KELVANE_FUZZ_CHECK (error.startsWith ("the file would be larger than any preset can be"));
        KELVANE_FUZZ_CHECK (! file.exists());
        return;
    }

    const auto read = fromFile (file, parameters, error);
    KELVANE_FUZZ_CHECK (read.has_value());
    KELVANE_FUZZ_CHECK (read->name == readBack);
    KELVANE_FUZZ_CHECK (read->values == preset.values);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    static kelvane::test::ParamHost host;

    checkNameReadsBack (kelvane::fuzz::textOf (data, size), host.state);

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
