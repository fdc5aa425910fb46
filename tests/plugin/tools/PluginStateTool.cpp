// Writes the saved state of a "Kelvane MIDI" instance whose current pattern
// plays a note on every beat (steps 1, 5, 9 and 13: MIDI notes 36, 40, 44
// and 48), in the two forms the hosts of the plug-in tests load it from:
//
//   kelvane_plugin_state lv2 <folder> <plug-in URI>
//       <folder>/state.ttl, the LV2 state jalv loads with "-l <folder>"
//   kelvane_plugin_state vst3 <file.vstpreset> <component class id>
//       a VST3 preset file with the state as its component chunk
//
// Run it with HOME pointing at a folder of the test's own: the processor
// reads and writes its per-user settings there.

#include "processor/PluginProcessor.h"

#include <cstdio>

namespace
{
zarn::domain::Pattern beatPattern()
{
    zarn::domain::Pattern p;
    int entry = 0;
    for (size_t k = 0; k < 16; ++k)
    {
        auto& s = p.steps[k];
        s.rest = k % 4 != 0;
        if (! s.rest)
            p.steps[(size_t) entry++].pitch = (zarn::domain::u8) (24 + k);
    }
    return p;
}

juce::MemoryBlock stateWithBeatPattern()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    KelvaneAudioProcessor processor (KelvaneAudioProcessor::Deliverable::plugin);
    processor.setPatternLive (beatPattern());
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool writeLv2State (const juce::File& folder, const juce::String& uri, const juce::MemoryBlock& state)
{
    // The LV2 wrapper keeps the state as its base64 text under
    // "<URI>:StateString".
    juce::String ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        << "<>\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << uri << "> ;\n"
        << "    state:state [\n"
        << "        <" << uri << ":StateString> \"" << state.toBase64Encoding() << "\"\n"
        << "    ] .\n";
    return folder.createDirectory() && folder.getChildFile ("state.ttl").replaceWithText (ttl);
}

bool writeVst3Preset (const juce::File& file, const juce::String& classId, const juce::MemoryBlock& state)
{
    // Header ("VST3", version 1, the class id as 32 characters, where the
    // chunk list starts), the component chunk, then the chunk list.
    if (classId.length() != 32)
        return false;

    juce::MemoryOutputStream out;
    const auto headerSize = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) state.getSize());

    return file.getParentDirectory().createDirectory() && file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s lv2 <folder> <plug-in URI> | vst3 <file.vstpreset> <class id>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String kind (argv[1]);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    const auto id = juce::String::fromUTF8 (argv[3]);
    const auto state = stateWithBeatPattern();

    const bool written = kind == "lv2"    ? writeLv2State (target, id, state)
                         : kind == "vst3" ? writeVst3Preset (target, id, state)
                                          : false;
    if (! written)
    {
        std::fprintf (stderr, "could not write the %s state to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
