// Folders that hold file names which are not UTF-8 text (names unpacked from
// archives made elsewhere): the framework's text made from such bytes, and
// every listing that goes through the framework (MIDI maps, calibrations, the
// settings move, the listing every file chooser uses) lists them without
// harm. Run under AddressSanitizer too (scripts/sanitize.sh address): the
// framework's conversion of such a name once overflowed the heap. The sound
// presets' scan is tested in tests/engine/NonUtf8PresetNamesTest.cpp.

#include "state/AppFolders.h"
#include "state/Calibration.h"
#include "state/MidiMapFile.h"

#include "support/NonUtf8Names.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using zarn::test::heldStems;
using zarn::test::hostileStems;
using zarn::test::plantHostileNames;
using zarn::test::writeRaw;

namespace
{
juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

class NonUtf8Names : public ::testing::Test
{
protected:
    void SetUp() override { documents().deleteRecursively(); }
    void TearDown() override { documents().deleteRecursively(); }
};
} // namespace

TEST (TextFromBytes, BytesThatAreNotUtf8BecomeTheReplacementCharacterAndNothingElseChanges)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Bass \x80", "Bass \xef\xbf\xbd" },
        { "\xff", "\xef\xbf\xbd" },
        { "x\xbf\x80y", "x\xef\xbf\xbd\xef\xbf\xbdy" },
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xe0\x80\x80z", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz" },
        { "\xc1\x81", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd" },
        { "last\xf0", "last\xef\xbf\xbd" },
        { "\xed\xa0\x80", "\xed\xa0\x80" }, // held as it stands
        { "\xf4\x90\x80\x80", "\xf4\x90\x80\x80" },
        { "caf\xc3\xa9 \xe9\x85\xb8 \xf0\x9f\x8e\xb9", "caf\xc3\xa9 \xe9\x85\xb8 \xf0\x9f\x8e\xb9" },
    };
    for (const auto& [bytes, expected] : cases)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (bytes));
        EXPECT_STREQ (text.toRawUTF8(), expected) << bytes;
        EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), std::strlen (expected));
    }
}

TEST_F (NonUtf8Names, MidiMapAndCalibrationListingsLeaveThemOutAndListTheRest)
{
    // MIDI maps.
    const auto mapFolder = zarn::MidiMap::userPresetFolder();
    plantHostileNames (mapFolder, ".klvnmap", "<MidiMap/>");
    ASSERT_TRUE (zarn::mapfile::write (mapFolder.getChildFile ("Mine.klvnmap"), {}));
    const auto maps = zarn::mapfile::presetFiles (mapFolder);
    ASSERT_EQ (maps.size(), 1);
    EXPECT_TRUE (zarn::mapfile::read (maps[0]).error.isEmpty());

    // Calibrations.
    const auto calFolder = zarn::calibration::folder();
    plantHostileNames (calFolder, ".klvncal", "<KelvaneCalibration/>");
    juce::String error;
    ASSERT_TRUE (zarn::calibration::save ("Mine", zarn::Calibration {}, calFolder.getChildFile ("Mine.klvncal"), error)) << error;
    const auto cals = zarn::calibration::user();
    ASSERT_EQ (cals.size(), 1u);
    EXPECT_EQ (cals[0].name, "Mine");

    // The hostile files are still there, untouched.
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator (calFolder.getFullPathName().toStdString()))
        left += entry.path().filename().string() != "Mine.klvncal" ? 1u : 0u;
    EXPECT_EQ (left, hostileStems.size());
}

TEST_F (NonUtf8Names, TheSettingsMoveLeavesThemAndTheirFolderWhereTheyAre)
{
    const auto home = documents().getChildFile ("move");
    zarn::folders::MoveSetup setup;
    setup.from.dataFolder = home.getChildFile ("old").getChildFile ("Data");
    setup.from.standaloneSettings = home.getChildFile ("old.settings");
    setup.supportFolder = home.getChildFile ("support");
    setup.lockName = "Kelvane_Test_NonUtf8Move";
    ASSERT_TRUE (setup.supportFolder.createDirectory().wasOk());
    plantHostileNames (setup.from.dataFolder, ".settings", "x");

    std::atomic<bool> done { false };
    const auto lines = zarn::folders::moveOldFiles (setup, done);
    for (const auto& line : lines)
        EXPECT_FALSE (line.contains ("is gone")) << line;
    EXPECT_TRUE (setup.from.dataFolder.isDirectory());
    size_t left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator (setup.from.dataFolder.getFullPathName().toStdString()))
        ++left;
    EXPECT_EQ (left, hostileStems.size());
}

TEST_F (NonUtf8Names, TheFileChoosersListingListsTheRestAndWhatItListsOpens)
{
    // Every file chooser of the framework lists its folder through a
    // DirectoryContentsList on a thread of its own (the chooser itself is
    // driven on screen in tests/ui/files/NonUtf8FoldersTest.cpp).
    const auto dir = documents().getChildFile ("chooser");
    plantHostileNames (dir, ".syx", "hostile");
    for (const auto& stem : hostileStems)
        std::filesystem::create_directories (std::filesystem::path (dir.getFullPathName().toStdString()) / (stem + " folder"));
    for (const auto& stem : heldStems)
        writeRaw (std::filesystem::path (dir.getFullPathName().toStdString()) / (stem + ".syx"), "held");
    ASSERT_TRUE (dir.getChildFile ("pattern.syx").replaceWithText ("the pattern"));

    juce::TimeSliceThread thread ("chooser listing");
    thread.startThread();
    juce::WildcardFileFilter filter ("*.syx", "*", "patterns");
    juce::DirectoryContentsList list (&filter, thread);
    list.setDirectory (dir, true, true);
    for (int waited = 0; list.isStillLoading() && waited < 60000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_FALSE (list.isStillLoading());

    juce::StringArray names;
    for (int i = 0; i < list.getNumFiles(); ++i)
    {
        const auto file = list.getFile (i);
        names.add (file.getFileName());
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    }
    names.sort (false);
    juce::StringArray expected { "pattern.syx" };
    for (const auto& stem : heldStems)
        expected.add (juce::String (juce::CharPointer_UTF8 ((stem + ".syx").c_str())));
    expected.sort (false);
    EXPECT_EQ (names, expected);
    thread.stopThread (5000);
}
