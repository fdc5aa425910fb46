// Every file that once broke a reader, through every reader of the program
// that takes its kind: each is refused with that reader's own error and
// changes nothing, or, where the reader takes it, gives back exactly what was
// read once written and read again. A file of a kind no reader here takes
// fails the test, so a new one cannot be left out.

#include "ProcessorHarness.h"

#include "core/files/MidiFileIO.h"
#include "engine/presets/PresetFiles.h"
#include "state/Calibration.h"
#include "state/MidiMapFile.h"
#include "state/SettingsFile.h"

using namespace kelvane::test;

namespace
{
using HostileFiles = ProcessorTest;

juce::Array<juce::File> hostileFiles()
{
    auto files = juce::File (KELVANE_TEST_DATA).getChildFile ("hostile").findChildFiles (juce::File::findFiles, false);
    files.removeIf ([] (const juce::File& f)
                    { return f.getFileName() == "README.md"; });
    files.sort();
    return files;
}

/** The host's state blob around `text`: magic, length, text and a NUL. */
juce::MemoryBlock blobAround (const juce::MemoryBlock& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getSize());
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** Hands `blob` to the processor as a host would and says why it was
    refused (empty when it was read); the session must stay as it was. */
juce::String refusalOfState (KelvaneAudioProcessor& p, const juce::MemoryBlock& blob)
{
    const auto before = p.getSlotPattern (9);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p.getSlotPattern (9), before);
    return p.takeRestoreProblem().reason;
}

/** Runs the file through every reader of XML from outside. */
void expectEveryXmlReaderRefuses (KelvaneAudioProcessor& p, const juce::File& source, const juce::File& scratch)
{
    const auto text = source.loadFileAsString();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));

    juce::String error;
    EXPECT_FALSE (zarn::calibration::fromXmlText (text, error).has_value());
    EXPECT_TRUE (error.isNotEmpty()) << "calibration";
    // A calibration file that does not read leaves the program's default.
    const auto asCalibration = scratch.getChildFile ("hostile.klvncal");
    ASSERT_TRUE (source.copyFileTo (asCalibration));
    const zarn::Calibration kelvaneDefault { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };
    EXPECT_EQ (zarn::calibration::loadDefault (asCalibration), kelvaneDefault);

    error.clear();
    const auto asPreset = scratch.getChildFile ("hostile.klvnpreset");
    ASSERT_TRUE (source.copyFileTo (asPreset));
    EXPECT_FALSE (zarn::presets::fromFile (asPreset, p.parameters, error).has_value());
    EXPECT_TRUE (error.isNotEmpty()) << "sound preset";
    EXPECT_TRUE (zarn::presets::scanFolder (scratch, zarn::presets::Kind::synth).presets.empty()) << "preset folder scan";

    const auto asMap = scratch.getChildFile (juce::String ("hostile") + zarn::mapfile::extension);
    ASSERT_TRUE (source.copyFileTo (asMap));
    const auto map = zarn::mapfile::read (asMap);
    EXPECT_TRUE (map.error.isNotEmpty()) << "MIDI map file";
    EXPECT_TRUE (map.map.bindings.empty());

    const auto asSharedMapping = scratch.getChildFile ("Shared MIDI mapping.xml");
    ASSERT_TRUE (source.copyFileTo (asSharedMapping));
    EXPECT_FALSE (KelvaneAudioProcessor::MappingSetup::fromXmlFile (asSharedMapping).has_value()) << "shared mapping file";

    EXPECT_TRUE (refusalOfState (p, blobAround (bytes)).isNotEmpty()) << "state blob";

    const auto asSettings = scratch.getChildFile ("hostile.settings");
    ASSERT_TRUE (source.copyFileTo (asSettings));
    auto options = zarn::folders::settingsOptions ("hostile");
    options.millisecondsBeforeSaving = -1;
    zarn::folders::SettingsFile settings (asSettings, options);
    EXPECT_FALSE (settings.isValidFile()) << "settings file";
    EXPECT_EQ (settings.getAllProperties().size(), 0);
}

TEST_F (HostileFiles, EveryReaderThatTakesOneRefusesItWithItsOwnError)
{
    const auto files = hostileFiles();
    ASSERT_FALSE (files.isEmpty());

    const auto scratch = zarn::folders::support().getChildFile ("hostile");
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const auto p = make();
    p->setSlotPattern (9, patternFrom ("40"), "Open file");

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto extension = file.getFileExtension();

        if (extension == ".mid")
        {
            const auto read = zarn::midifile::read (bytes);
            EXPECT_TRUE (read.error.startsWith ("This MIDI file is damaged:")) << read.error;
            EXPECT_TRUE (read.regions.empty());
        }
        else if (extension == ".klvncal" || extension == ".xml")
        {
            expectEveryXmlReaderRefuses (*p, file, scratch);
        }
        else if (extension == ".settings")
        {
            // A settings file that reads gives back, saved and read again,
            // exactly what it read.
            auto options = zarn::folders::settingsOptions ("hostile");
            options.millisecondsBeforeSaving = -1;
            zarn::folders::SettingsFile read (file, options);
            read.setNeedsToBeSaved (false);
            ASSERT_TRUE (read.isValidFile());
            ASSERT_GT (read.getAllProperties().size(), 0);

            const auto copy = scratch.getChildFile ("again.settings");
            copy.deleteFile();
            {
                zarn::folders::SettingsFile written (copy, options);
                for (int i = 0; i < read.getAllProperties().size(); ++i)
                    written.setValue (read.getAllProperties().getAllKeys()[i], read.getAllProperties().getAllValues()[i]);
                ASSERT_TRUE (written.save());
            }
            zarn::folders::SettingsFile again (copy, options);
            EXPECT_TRUE (again.isValidFile());
            EXPECT_EQ (again.getAllProperties(), read.getAllProperties());
        }
        else if (extension == ".bin")
        {
            // Binary value trees: the host's blob is never one, however it
            // is handed over.
            EXPECT_TRUE (refusalOfState (*p, bytes).contains ("not Kelvane XML"));
            EXPECT_TRUE (p->loadSavedState (bytes.getData(), (int) bytes.getSize()).reason.contains ("not Kelvane XML"));
            EXPECT_TRUE (refusalOfState (*p, blobAround (bytes)).contains ("not Kelvane XML"));
        }
        else
        {
            ADD_FAILURE() << "no reader of the program is known to take this kind of file";
        }
    }
}
} // namespace
