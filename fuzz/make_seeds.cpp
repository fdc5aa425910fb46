// Writes seed inputs for the fuzz targets with the program's own writers:
//   kelvane_fuzz_seeds <folder>
// makes <folder>/<target>/ for each target that has writer-made seeds.

#include "SessionFixtures.h"

#include "core/files/KlvnFile.h"
#include "core/files/MidiFileIO.h"
#include "core/files/SeqFile.h"
#include "core/files/SyxFile.h"
#include "core/files/TB03Bridge.h"
#include "core/files/XmlWriter.h"
#include "core/protocol/Td3Dump.h"
#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "processor/PluginProcessor.h"
#include "state/Calibration.h"
#include "state/MidiMap.h"
#include "state/SessionStateCodec.h"
#include "state/SettingsFile.h"

#include <cstdio>

namespace
{
using namespace zarn;

// Encodes known patterns, a session, calibrations, MIDI maps, settings, presets and processor
// state, and files the results in folders named for the fuzz targets that read them. main does
// this in one pass and hands most of the bytes to Seeds, whose overloads all end in the raw
// pointer-and-size write. The pattern loop also gathers its dumps, entries and named patterns, and
// the combined .syx, .klvn and .mid seeds are built from those lists, so the loop has to come
// first.
struct Seeds
{
    juce::File root;

    void write (const char* target, const juce::String& name, const void* data, std::size_t size) const
    {
        const auto folder = root.getChildFile (target);
        // Missing parent folders are created too, so the root need not exist before the run.
        folder.createDirectory();
        // A seed of the same name is replaced, so a second run over the same folder refreshes it.
        folder.getChildFile (name).replaceWithData (data, size);
    }

    void write (const char* target, const juce::String& name, const protocol::Bytes& bytes) const
    {
        write (target, name, bytes.data(), bytes.size());
    }

    void write (const char* target, const juce::String& name, const juce::String& text) const
    {
        // The byte count leaves out the terminating null, so the file ends with the last character
        // of the text.
        write (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void writeXml (const char* target, const juce::String& name, const juce::String& text) const
    {
        write (target, name, text);
        // The general XML target gets a copy, with the target's name in front so that names from
        // different targets cannot collide: rich.xml becomes session_tree-rich.xml.
        write ("xml", juce::String (target) + "-" + name, text);
    }
};

std::vector<domain::Pattern> patterns()
{
    std::vector<domain::Pattern> list;
    for (int seed = 0; seed < 4; ++seed)
    {
        auto p = kelvane_test::busyPattern (seed);
        p.location.reset();
        // Seeds 0 to 3 give 16, 13, 10 and 7 steps, which stays within the 1 to 16 a pattern may
        // have.
        p.stepCount = 16 - 3 * seed;
        // Odd seeds are triplets, here the patterns of 13 and 7 steps.
        p.triplet = seed % 2 == 1;
        list.push_back (p);
    }
    return list;
}
} // namespace

int main (int argc, char** argv)
{
    // argc counts the program's own name, so exactly one argument is accepted; otherwise nothing
    // is written.
    if (argc != 2)
    {
        std::fputs ("usage: kelvane_fuzz_seeds <folder>\n", stderr);
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute one is used as
    // given, because getChildFile returns absolute paths unchanged.
    const Seeds seeds { juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])) };
    const protocol::DumpExtras extras { 0, 3, 0, 1, 0, 0 };

    protocol::Bytes allDumps;
    std::vector<fileformat::KLVNEntry> entries;
    std::vector<midifile::Named> named;
    int i = 0;
    for (const auto& p : patterns())
    {
        // The name takes i before the increment and the rest of the body sees it one higher: the
        // first pattern is dump0 with slot 1 and 121.0 passed to the MIDI writer, the last is
        // dump3 with slot 4 and 124.0.
        const auto n = juce::String (i++);
        const auto dump = *protocol::encodePatternDump (p, extras).bytes;
        seeds.write ("td3_dump", "dump" + n, dump);
        allDumps.insert (allDumps.end(), dump.begin(), dump.end());

        seeds.write ("seq", "pattern" + n + ".seq", *fileformat::writeSeq (p, extras, {}).bytes);

        const auto tb03 = fileformat::writeTB03 (p);
        // When the writer reports an error this pattern gets no .PRM seed, and the loop goes on
        // with the other formats.
        if (tb03.error.empty())
            seeds.write ("tb03", "pattern" + n + ".PRM", tb03.text.data(), tb03.text.size());

        fileformat::KLVNEntry entry;
        entry.slot = i;
        entry.dump = dump;
        entry.scale = domain::Scale { 3, 0x0AB5 };
        entry.mutes = 0x0101;
        entries.push_back (entry);

        named.push_back ({ "1-A" + n, p });
        // Only the newest pattern goes into this file; the growing list is kept for all.mid.
        const auto one = midifile::write ({ named.back() }, 120.0 + i);
        seeds.write ("midi_file", "pattern" + n + ".mid", one.getData(), one.getSize());
    }

    seeds.write ("td3_dump", "status", protocol::writeStatusReply ({ 0, 1 }));
    // A MIDI identity request, complete from F0 to F7 but no pattern dump, so dumps.syx holds a
    // message that should be found without yielding a pattern.
    const protocol::Bytes foreign { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
    allDumps.insert (allDumps.end(), foreign.begin(), foreign.end());
    seeds.write ("syx", "dumps.syx", allDumps);

    seeds.write ("klvn", "one.klvn", fileformat::writeKLVN ({ entries.front() }));
    seeds.write ("klvn", "all.klvn", fileformat::writeKLVN (entries));

    const auto all = midifile::write (named, 138.0);
    seeds.write ("midi_file", "all.mid", all.getData(), all.getSize());

    const std::uint8_t notes[] = { 0, 0, 0, 96, 0, 0, 1, 128, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 24, 60, 100, 0, 0, 0, 24, 0, 0, 0, 30, 62, 90 };
    seeds.write ("note_import", "notes", notes, sizeof (notes));

    seeds.writeXml ("session_tree", "rich.xml", xml::toDocument (SessionStateCodec::toValueTree (kelvane_test::richSession())));
    seeds.writeXml ("session_tree", "new.xml", xml::toDocument (SessionStateCodec::toValueTree ({})));

    for (const auto& row : calibration::factory())
    {
        // Only letters and digits go into the file name, while save still receives the full name.
        const auto file = seeds.root.getChildFile ("calibration").getChildFile (row.name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + ".klvncal");
        juce::String error;
        calibration::save (row.name, row.calibration, file, error);
        // save puts its file on disk itself, so the copy for the XML target is made by reading
        // that file back.
        seeds.write ("xml", "calibration-" + file.getFileName(), file.loadFileAsString());
    }

    for (const auto& preset : MidiMap::factoryPresets())
    {
        MidiMap map;
        map.bindings = preset.bindings;
        seeds.writeXml ("midi_map", preset.name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + ".xml", xml::toDocument (map.toValueTree()));
    }

    juce::StringPairArray values;
    values.set ("showTooltips", "1");
    values.set ("panelColour", "FF102030");
    // This value is itself XML, a case the settings files treat apart from plain text.
    values.set ("userScales", "<Scales><Scale name=\"Minor\" notes=\"0 2 3 5 7 8 10\"/></Scales>");
    // Ampersand, double quotes, newline and tab survive in a quoted XML attribute only when
    // escaped.
    values.set ("name", "Acid & \"more\"\n\tline");
    seeds.writeXml ("settings", "Kelvane.settings", folders::SettingsFile::toText (values));

    using presets::Kind;
    // Synth and board only: clang 14 miscompiles the effects table's consteval rows (the
    // product is built with g++), and the fuzz build is clang's.
    for (const auto kind : { Kind::synth, Kind::board })
    {
        const auto list = presets::factoryPresets (kind);
        // At most the first three presets of each kind are written, numbered from 0.
        for (std::size_t n = 0; n < list.size() && n < 3; ++n)
            seeds.writeXml ("presets", presets::kindWord (kind) + juce::String ((int) n) + ".klvnpreset", presets::toXmlText (list[n]));
    }

    KelvaneAudioProcessor::MappingSetup setup;
    setup.bindings = MidiMap::factoryPresets().front().bindings;
    setup.port = "dev-1";
    setup.portName = "nanoKONTROL2";
    // Within the 0 to 16 that the mapping target checks after reading.
    setup.channel = 3;
    seeds.writeXml ("mapping_setup", "Shared MIDI mapping.xml", setup.toXmlString());

    {
        // The blob of a new instance and of one holding a busy session.
        juce::ScopedJuceInitialiser_GUI juce;
        // Declared after the JUCE initialiser so that it is destroyed first, while the framework
        // is still running.
        KelvaneAudioProcessor processor (KelvaneAudioProcessor::Deliverable::plugin);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        seeds.write ("state_blob", "new.bin", blob.getData(), blob.getSize());

        // The processor's layout: "VC2!", the text's length, the text, a NUL.
        const auto text = xml::toDocument (SessionStateCodec::toValueTree (kelvane_test::richSession()), xml::Layout::oneLine).toStdString();
        juce::MemoryBlock richBlob;
        {
            // The stream may leave the block larger than its data until it is destroyed, so this
            // inner scope must close before richBlob's size is used.
            juce::MemoryOutputStream out (richBlob, false);
            out.write ("VC2!", 4);
            // The length is in bytes and leaves out the closing NUL: a text of 300 bytes makes a
            // blob of 4 + 4 + 300 + 1 = 309.
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
        }
        seeds.write ("state_blob", "rich.bin", richBlob.getData(), richBlob.getSize());
    }
    return 0;
}
