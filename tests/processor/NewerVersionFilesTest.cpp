// Files of the support folder that a newer Kelvane wrote (the default
// calibration, the shared MIDI mapping), as a user who goes back and forth
// between two versions has them: each start of this version leaves them
// where they are, byte for byte, uses what it can read of them, tells the
// user once, and never writes over them; a damaged file is still kept aside.

#include "MessageSideHarness.h"

#include "state/AppFolders.h"
#include "state/Calibration.h"

#include <string>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;

namespace
{
// As a newer version might write them: a higher format version, with what
// this version does not know beside what it does.
const std::string newerCalibration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
    "<KelvaneCalibration version=\"2\" name=\"Default\" cutoffLowHz=\"120\" cutoffHighHz=\"3000\"\r\n"
    "                    envLowOct=\"0.5\" envHighOct=\"2\" accentLowOct=\"0\" accentHighOct=\"1\" resonanceLaw=\"log\">\r\n"
    "  <Curve points=\"0 0.4 1\"/>\r\n"
    "</KelvaneCalibration>\r\n";

// Holds four entries under MidiMap, of which this version reads two: the "param:" maps on cc 74
// and cc 16. The "osc:" map and the Layer are the two it leaves out, so the notice checked below
// says 2 and 2. Changing an entry here changes those counts and the expected bindings.
const std::string newerMapping =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
    "<MappingSetup version=\"3\" port=\"\" portName=\"\" channel=\"3\">\r\n"
    "  <MidiMap>\r\n"
    "    <Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"Cutoff\"/>\r\n"
    "    <Map channel=\"0\" cc=\"71\" target=\"osc:/filter/q\" name=\"Q\"/>\r\n"
    "    <Layer name=\"Pads\" cc=\"20\"/>\r\n"
    "    <Map channel=\"2\" cc=\"16\" target=\"param:accent\" name=\"Accent\"/>\r\n"
    "  </MidiMap>\r\n"
    "</MappingSetup>\r\n";

// Goes through a UTF-8 string, which keeps ASCII text like these files exact, CRLFs included. A
// missing file gives an empty string, so comparing with the expected text fails then too.
std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString().toStdString();
}

// Returns void because ASSERT_TRUE needs it. A failed write ends only this helper: the calling
// test is marked failed but runs on.
void write (const juce::File& f, const std::string& bytes)
{
    ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
}

class NewerVersionFiles : public MessageSideTest
{
protected:
    // Notices left from before the test are taken and dropped here, since the tests count exactly
    // what their own starts report.
    void SetUp() override
    {
        MessageSideTest::SetUp();
        (void) zarn::folders::takeFileNotices();
    }

    static juce::File calibrationFile() { return zarn::folders::support().getChildFile ("Default calibration.klvncal"); }
    static juce::File mappingFile() { return zarn::folders::support().getChildFile ("Shared MIDI mapping.xml"); }

    /** Everything in the support folder but the settings file and its lock. */
    static juce::StringArray othersInFolder()
    {
        // The settings file is skipped because a start writes to it, to remember which newer files
        // the user was told of. Anything else that turns up, such as a file kept aside, shows in
        // the list.
        juce::StringArray names;
        for (const auto& f : zarn::folders::support().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (f != settingsFile() && ! f.getFileName().startsWith ("."))
                names.add (f.getFileName());
        // Directory order is not fixed, so the names are sorted for comparison with a literal
        // list.
        names.sort (false);
        return names;
    }
};

// Each round builds a new processor over the same support folder and destroys it at the end of the
// round. Only the files carry anything from one start to the next, including the memory of having
// told the user.
TEST_F (NewerVersionFiles, SurviveThreeStartsOfThisVersionByteForByteAndAreToldOnce)
{
    write (calibrationFile(), newerCalibration);
    write (mappingFile(), newerMapping);
    // The six numbers newerCalibration holds, in the order of its attributes; its resonanceLaw and
    // Curve have no counterpart here.
    const zarn::Calibration theirs { 120.0f, 3000.0f, 0.5f, 2.0f, 0.0f, 1.0f };

    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        const auto p = makeDriven();

        // What this version can read of them is in force.
        {
            const juce::ScopedLock sl (p->sessionLock);
            EXPECT_TRUE (p->session.calibration == theirs);
        }
        // The two readable maps keep the file's order, although an unreadable map and a Layer
        // stand between them.
        EXPECT_EQ (p->getMidiMap().bindings,
                   (std::vector<zarn::MidiBinding> { { 0, 74, "param:cutoff", "Cutoff", {}, {} }, { 2, 16, "param:accent", "Accent", {}, {} } }));
        EXPECT_EQ (p->getMappingSetup().channel, 3);

        // Told once: two notices at the first start, none after.
        const auto notices = zarn::folders::takeFileNotices();
        if (start == 1)
        {
            // Fatal on a wrong count, because the lines below index both notices. The
            // calibration's comes first, then the mapping's.
            ASSERT_EQ (notices.size(), 2u);
            EXPECT_EQ (notices[0].title, "Saved by a newer Kelvane");
            EXPECT_EQ (notices[0].line,
                       "Kelvane's default calibration " + calibrationFile().getFullPathName()
                           + " was saved by a newer Kelvane (calibration format version \"2\"; this version reads 1). This version uses the values it holds ("
                           + theirs.describe() + ") and leaves the file as it is: a calibration you make the default here is not saved over it.");
            EXPECT_EQ (notices[1].title, "Saved by a newer Kelvane");
            EXPECT_EQ (notices[1].line,
                       "The shared MIDI mapping " + mappingFile().getFullPathName()
                           + " was saved by a newer Kelvane (format version \"3\"; this version reads 1). New instances of this version start with the 2 mapping(s) of it that "
                             "this version can read (2 it cannot read are left out), and the file is left as it is: a mapping shared from this version reaches the open "
                             "instances but is not saved over it.");
            // Remembered for the next starts, also of other processes.
            zarn::folders::SettingsFile settings (zarn::folders::settingsOptions ("Kelvane"));
            // Each path is looked for together with the tab that follows it, so a longer path that
            // merely begins the same does not match.
            const auto told = settings.getValue (zarn::folders::newerFilesToldKey);
            EXPECT_TRUE (told.contains (calibrationFile().getFullPathName() + "\t")) << told;
            EXPECT_TRUE (told.contains (mappingFile().getFullPathName() + "\t")) << told;
        }
        else
        {
            EXPECT_TRUE (notices.empty());
        }

        // The user makes another default and shares another mapping: neither
        // file is written over.
        EXPECT_TRUE (p->setCalibration ({ 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }, true).contains ("was saved by a newer Kelvane"));
        // This mapping differs from the file's, so a write would show in the bytes below, and the
        // next round would no longer find the bindings it expects.
        p->setMidiMap ({ { { 0, 75, "param:decay", "Decay", {}, {} } } }, true);
        p->shareMappingSetup (false);

        EXPECT_EQ (bytesOf (calibrationFile()), newerCalibration);
        EXPECT_EQ (bytesOf (mappingFile()), newerMapping);
        EXPECT_EQ (othersInFolder(), (juce::StringArray { "Default calibration.klvncal", "Shared MIDI mapping.xml" })) << "nothing kept aside";
    }

    // Once the user takes the newer files away, this version's own are
    // written as always.
    ASSERT_TRUE (calibrationFile().deleteFile() && mappingFile().deleteFile());
    // A fresh start with neither file present: now the same calls save, and setCalibration returns
    // an empty string instead of the message about the newer file.
    const auto p = makeDriven();
    EXPECT_TRUE (p->setCalibration ({ 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }, true).isEmpty());
    p->setMidiMap ({ { { 0, 75, "param:decay", "Decay", {}, {} } } }, true);
    p->shareMappingSetup (false);
    // These values differ from the built-in default (cutoff from 250 Hz, not 100), so equality
    // shows they were really read back from the file.
    EXPECT_TRUE (zarn::calibration::loadDefault (calibrationFile()) == zarn::Calibration ({ 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }));
    EXPECT_TRUE (P::MappingSetup::fromXmlFile (mappingFile()).has_value());
}

TEST_F (NewerVersionFiles, ANewerFileThisVersionCannotReadGivesTheDefaultsAndADamagedOneIsStillKeptAside)
{
    struct Case
    {
        const char* label;
        std::string calibration;
        std::string mapping;
        // True when the files must stay in place, false when they must be kept aside. A newer file
        // that is cut short counts as damaged, so its version number does not keep it in place.
        bool newer;
    };
    // The first case is well-formed XML with a higher version but no value this version knows.
    // Halving the files in the second loses the closing root tag, so they no longer parse. In the
    // third the XML is sound and the content is not: "x" is no frequency.
    const Case cases[] = {
        { "newer, with nothing this version reads",
          "<KelvaneCalibration version=\"7\" name=\"Default\" cutoff=\"120..3000\"/>",
          "<MappingSetup version=\"2\" channel=\"1\"><Bindings/></MappingSetup>",
          true },
        { "newer, cut short (damaged)",
          newerCalibration.substr (0, newerCalibration.size() / 2),
          newerMapping.substr (0, newerMapping.size() / 2),
          false },
        { "version 1, damaged",
          "<KelvaneCalibration version=\"1\" name=\"Default\" cutoffLowHz=\"x\"/>",
          "<MappingSetup channel=\"1\"><MidiMap><Layer/></MidiMap></MappingSetup>",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what the previous case left, both the files kept aside and the settings with
        // their list of files already told. Otherwise the folder counts below would be off.
        zarn::folders::support().deleteRecursively();
        write (calibrationFile(), c.calibration);
        write (mappingFile(), c.mapping);
        (void) zarn::folders::takeFileNotices();

        // The files are read during construction, so they have to be in place before this line.
        const auto p = makeDriven();
        {
            const juce::ScopedLock sl (p->sessionLock);
            // The built-in default, expected in all three cases: whether the file is left or kept
            // aside, none of its values are used.
            EXPECT_TRUE (p->session.calibration == zarn::Calibration ({ 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f }));
        }
        EXPECT_TRUE (p->getMidiMap().bindings.empty());

        const auto notices = zarn::folders::takeFileNotices();
        ASSERT_EQ (notices.size(), 2u);
        if (c.newer)
        {
            EXPECT_EQ (bytesOf (calibrationFile()), c.calibration);
            EXPECT_EQ (bytesOf (mappingFile()), c.mapping);
            // Just the two files themselves, with no copy beside them.
            EXPECT_EQ (othersInFolder().size(), 2);
            EXPECT_TRUE (notices[0].line.contains ("This version uses its own default calibration (cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct), as it cannot read"))
                << notices[0].line;
            EXPECT_TRUE (notices[1].line.contains ("New instances of this version start without it")) << notices[1].line;
        }
        else
        {
            // Gone under their own names, while the folder still holds two entries: the files were
            // renamed, not deleted.
            EXPECT_FALSE (calibrationFile().exists());
            EXPECT_FALSE (mappingFile().exists());
            EXPECT_EQ (othersInFolder().size(), 2) << "both kept aside";
            for (const auto& n : notices)
                EXPECT_EQ (n.title, "File kept aside");
        }
    }
}

} // namespace
