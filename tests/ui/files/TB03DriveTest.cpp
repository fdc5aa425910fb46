// Finding the TB-03's drive in the mount table and ejecting it: the table's
// escapes, which mounts count as the drive, the disk tool started with an
// argument list off the message thread, success judged from the mount table
// alone, the file system a folder is known by, and the page's offer to eject
// after a write. Last, a real FAT image labelled TB-03, loop-mounted where the
// machine allows it (LoopMountedDrive.h): written to and ejected, taken away
// while it is written to, and full. (Another drive in its place, a drive made
// read-only, a full drive after a failure: TB03DriveEdgesTest.)
// Screenshots: <build>/screenshots/tb03-eject-offer.png, tb03-drive-removed.png,
// tb03-drive-full.png

#include "FilesFixture.h"
#include "LoopMountedDrive.h"

#include "ui/pattern/PageFiles.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>

using zarn::uitest::FilesTest;
using zarn::uitest::LoopMountedDrive;
using zarn::uitest::Stage;
namespace drive = zarn::tb03drive;

namespace
{
TEST (TB03DriveSearch, DecodesTheMountTablesEscapes)
{
    const std::vector<std::pair<std::string, juce::String>> cases {
        { "/media/u/TB-03", "/media/u/TB-03" },
        { "/media/u/NO\\040NAME", "/media/u/NO NAME" },
        { "a\\011b\\012c\\134d", "a\tb\nc\\d" },
        { "/media/u/caf\\303\\251", juce::String::fromUTF8 ("/media/u/caf\xc3\xa9") },
        { "odd\\9x\\04", "odd\\9x\\04" }, // not an escape: kept as written
        { "\\777", "\\777" },
    };
    for (const auto& [field, decoded] : cases)
        EXPECT_EQ (drive::decodeMountField (field), decoded) << field;
}

/** An argument list a fake disk tool received, one argument a line. */
juce::StringArray argumentsIn (const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

class DriveSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work = juce::File::createTempFile ("drive");
        work.createDirectory();
        places.mounts = work.getChildFile ("mounts");
        places.byLabel = work.getChildFile ("by-label");
        places.byLabel.createDirectory();
        places.goneWithinMs = 300;
        places.ejectTool = work.getChildFile ("no disk tool").getFullPathName();
    }

    void TearDown() override { work.deleteRecursively(); }

    /** A mount point holding a BACKUP folder. */
    juce::File mountPointWithBackup (const juce::String& path)
    {
        auto mp = work.getChildFile (path);
        mp.getChildFile ("BACKUP").createDirectory();
        return mp;
    }

    static juce::String escaped (const juce::File& f) { return f.getFullPathName().replace (" ", "\\040"); }

    /** A fake disk tool: writes its arguments to <log>.<verb>, waits
        `seconds`, and on "unmount" runs `onUnmount`. */
    juce::File fakeTool (const juce::String& onUnmount, const juce::String& seconds = "0")
    {
        auto tool = work.getChildFile ("disktool");
        tool.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.getChildFile ("log").getFullPathName() + ".'\"$1\"\nsleep " + seconds
                                  + "\nif [ \"$1\" = unmount ]; then " + onUnmount + "; fi\nexit 0\n",
                              false,
                              false,
                              "\n");
        tool.setExecutePermission (true);
        return tool;
    }

    /** What `done` of an ejector gave, waiting for it while the message
        loop runs. */
    std::optional<bool> ejectAndWait (const drive::Drive& d)
    {
        std::optional<bool> result;
        drive::Ejector ejector (places, d, [&result] (bool ejected)
                                { result = ejected; });
        ejector.start();
        Stage::runUntil ([&result]
                         { return result.has_value(); },
                         5000);
        return result;
    }

    juce::File work;
    drive::Places places;
};

TEST_F (DriveSearch, FindsAMountedTB03ByItsFolderNameOrItsLabel)
{
    // A device file and its by-label link, as udev makes them.
    auto device = work.getChildFile ("dev/sdy1");
    device.create();
    ASSERT_TRUE (device.createSymbolicLink (places.byLabel.getChildFile ("TB-03"), true));

    const auto named = mountPointWithBackup ("media/u/TB-03");
    const auto lower = mountPointWithBackup ("run/media/u/tb-03");
    const auto labelled = mountPointWithBackup ("mnt/NO NAME");
    const auto bare = work.getChildFile ("bare/TB-03");
    bare.createDirectory();
    const auto other = mountPointWithBackup ("media/u/USB STICK");
    const auto unmounted = mountPointWithBackup ("media/u2/TB-03");
    juce::ignoreUnused (unmounted);

    struct Case
    {
        const char* name;
        juce::String table;
        juce::File expected;
    };
    const std::vector<Case> cases {
        { "folder named TB-03", "/dev/sdb1 " + escaped (named) + " vfat rw 0 0\n", named },
        { "the name in other case", "/dev/sdb1 " + escaped (lower) + " vfat rw 0 0\n", lower },
        { "the by-label device, its mount point escaped", device.getFullPathName() + " " + escaped (labelled) + " vfat rw 0 0\n", labelled },
        { "the by-label path itself", places.byLabel.getChildFile ("TB-03").getFullPathName() + " " + escaped (labelled) + " vfat rw 0 0\n", labelled },
        { "a TB-03 mount without BACKUP", "/dev/sdb1 " + escaped (bare) + " vfat rw 0 0\n", {} },
        { "another drive", "/dev/sdc1 " + escaped (other) + " vfat rw 0 0\n", {} },
        { "a TB-03 folder that is not mounted", "proc /proc proc rw 0 0\n", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        places.mounts.replaceWithText ("proc /proc proc rw 0 0\n" + c.table, false, false, "\n");
        const auto found = drive::find (places);
        if (c.expected == juce::File())
        {
            EXPECT_FALSE (found.has_value());
            continue;
        }
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (found->mountPoint, c.expected);
        EXPECT_EQ (found->backup, c.expected.getChildFile ("BACKUP"));
    }

    // A search held to one folder passes over a TB-03 mounted elsewhere.
    places.mounts.replaceWithText ("/dev/sdb1 " + escaped (named) + " vfat rw 0 0\n/dev/sdc1 " + escaped (lower) + " vfat rw 0 0\n", false, false, "\n");
    places.onlyWithin = work.getChildFile ("run");
    ASSERT_TRUE (drive::find (places).has_value());
    EXPECT_EQ (drive::find (places)->mountPoint, lower);
    places.onlyWithin = juce::File();

    places.mounts = work.getChildFile ("no such table");
    EXPECT_FALSE (drive::find (places).has_value());
}

TEST_F (DriveSearch, KnowsAFolderByTheFileSystemItIsOn)
{
    // Folders of one file system agree; another file system differs in it
    // even where the device would not tell (loop-mounted images:
    // TB03DriveEdgesTest); a folder that is not there has none.
    const auto here = drive::fileSystemOf (work);
    ASSERT_TRUE (here.has_value());
    const auto inner = work.getChildFile ("a/b");
    inner.createDirectory();
    EXPECT_EQ (drive::fileSystemOf (inner), here);
    EXPECT_NE (drive::fileSystemOf (juce::File ("/proc")), here);
    EXPECT_FALSE (drive::fileSystemOf (work.getChildFile ("not there")).has_value());
    const auto file = work.getChildFile ("file");
    file.create();
    EXPECT_FALSE (drive::fileSystemOf (file).has_value()) << "a file is not a folder";
}

TEST_F (DriveSearch, EjectUnmountsThenPowersOffWithArgumentListsAndReadsTheMountTable)
{
    const auto mp = mountPointWithBackup ("media/u/TB-03");
    const juce::String device ("/dev/disk/by-id/usb-Roland TB-03 0:0");
    places.mounts.replaceWithText ("proc /proc proc rw 0 0\n" + device.replace (" ", "\\040") + " " + escaped (mp) + " vfat rw 0 0\n", false, false, "\n");
    places.ejectTool = fakeTool ("printf 'proc /proc proc rw 0 0\\n' > '" + places.mounts.getFullPathName() + "'").getFullPathName();

    const auto found = drive::find (places);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->device, device);
    EXPECT_EQ (ejectAndWait (*found), std::optional<bool> (true));

    // Each argument arrived whole: the device's spaces split nothing.
    EXPECT_EQ (argumentsIn (work.getChildFile ("log.unmount")), (juce::StringArray { "unmount", "-b", device }));
    EXPECT_EQ (argumentsIn (work.getChildFile ("log.power-off")), (juce::StringArray { "power-off", "-b", device }));
}

TEST_F (DriveSearch, AnEjectThatLeavesTheDriveMountedFailsAndDoesNotPowerOff)
{
    const auto mp = mountPointWithBackup ("media/u/TB-03");
    places.mounts.replaceWithText ("/dev/sdb1 " + escaped (mp) + " vfat rw 0 0\n", false, false, "\n");
    places.ejectTool = fakeTool (":").getFullPathName();

    const auto found = drive::find (places);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (ejectAndWait (*found), std::optional<bool> (false));
    EXPECT_TRUE (work.getChildFile ("log.unmount").existsAsFile());
    EXPECT_FALSE (work.getChildFile ("log.power-off").existsAsFile());

    // A tool that cannot be started is a failed eject too.
    places.ejectTool = work.getChildFile ("no such tool").getFullPathName();
    EXPECT_EQ (ejectAndWait (*found), std::optional<bool> (false));
}

//==============================================================================
class EjectOffer : public FilesTest
{
protected:
    /** A fake disk tool on the page: it logs its arguments, takes a moment,
        and (when `unmounts`) takes the drive out of the mount table. */
    void useFakeTool (bool unmounts)
    {
        auto tool = work.getChildFile ("disktool");
        const auto table = page->drivePlaces.mounts.getFullPathName();
        tool.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.getChildFile ("log").getFullPathName() + ".'\"$1\"\nsleep 0.3\n"
                                  + (unmounts ? "if [ \"$1\" = unmount ]; then printf 'sysfs /sys sysfs rw 0 0\\n' > '" + table + "'; fi\n" : juce::String())
                                  + "exit 0\n",
                              false,
                              false,
                              "\n");
        tool.setExecutePermission (true);
        page->drivePlaces.ejectTool = tool.getFullPathName();
    }
};

TEST_F (EjectOffer, AfterAWriteToTheMountedDriveTheEjectRunsOffTheMessageThread)
{
    const auto backup = mountDrive ("/dev/sdz1");
    useFakeTool (true);
    Stage stage (*page);

    page->offerTB03Eject (backup, "1 pattern(s) written.");
    EXPECT_EQ (dialogTitle(), "Saved to the TB-03");
    EXPECT_EQ (dialogText(), "1 pattern(s) written.\n\nEject the TB-03 drive now, so the TB-03 can load what was saved? Or save more patterns to it first.");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Eject the TB-03", "Save more first" }));
    Stage::saveScreenshot (*page, "tb03-eject-offer");

    stage.click (*keysOf (*dialog())[0]);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return page->ejector != nullptr; }));

    // The tool takes a while; meanwhile the message loop goes on.
    auto ticks = 0;
    EXPECT_TRUE (Stage::runUntil ([&ticks, this]
                                  {
                                      ++ticks;
                                      return dialog() != nullptr; },
                                  5000));
    EXPECT_GT (ticks, 3);
    EXPECT_EQ (dialogTitle(), "TB-03 ejected: now load the patterns");
    EXPECT_EQ (argumentsIn (work.getChildFile ("log.unmount")), (juce::StringArray { "unmount", "-b", "/dev/sdz1" }));
    EXPECT_EQ (argumentsIn (work.getChildFile ("log.power-off")), (juce::StringArray { "power-off", "-b", "/dev/sdz1" }));
}

TEST_F (EjectOffer, ADriveStillMountedAfterTheEjectIsNotEjected)
{
    const auto backup = mountDrive();
    useFakeTool (false);

    page->offerTB03Eject (backup, "Written.");
    answerDialog (0);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialog() != nullptr; },
                                  5000));
    EXPECT_EQ (dialogTitle(), "Not ejected");
    EXPECT_EQ (dialogText(), "The TB-03 drive could not be ejected (something may still be using it). Eject it yourself (in the file manager), then on the TB-03: press [TAP], wait until its lights stop blinking, and switch it off and on.");
}

TEST_F (EjectOffer, SaveMoreFirstLeavesTheDriveAndACopyIsOnlyReported)
{
    const auto backup = mountDrive();
    useFakeTool (true);

    page->offerTB03Eject (backup, "Written.");
    answerDialog (1);
    EXPECT_EQ (dialogTitle(), "The TB-03 is still connected");
    EXPECT_FALSE (work.getChildFile ("log.unmount").exists());
    EXPECT_TRUE (page->drivePlaces.mounts.loadFileAsString().contains ("TB-03"));
    closeNotice();

    // A folder of the same name that is not the mounted drive: no eject.
    const auto copy = copyOfBackup (work.getChildFile ("copy/TB-03/BACKUP"));
    page->offerTB03Eject (copy, "Written.");
    EXPECT_EQ (dialogTitle(), "Saved");
    EXPECT_EQ (dialogText(), "Written.");
}

//==============================================================================
TEST_F (LoopMountedDrive, IsFoundInTheRealMountTableWrittenToAndEjected)
{
    juce::File mountPoint;
    if (const auto why = mountImage (work, mountPoint); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted FAT image: " << why;
    SCOPED_TRACE (fileSystem);
    saveIntoAndEject (mountPoint);
}

TEST_F (LoopMountedDrive, AnotherTB03DriveOnTheMachineIsLeftAlone)
{
    // Another program's TB-03 drive (here one of the test's own, outside its
    // folder), mounted first: the machine's table alone would give it.
    elsewhere = juce::File::createTempFile ("another-program");
    elsewhere.createDirectory();
    juce::File theirs;
    if (const auto why = mountImage (elsewhere, theirs); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted FAT image: " << why;
    SCOPED_TRACE (fileSystem);
    writeBytes (theirs.getChildFile ("BACKUP/TB03_PTN1_01.PRM"), bytesOf (realBackup().getChildFile ("TB03_PTN2_05.PRM")));
    const auto before = filesIn (theirs);

    juce::File ours;
    ASSERT_EQ (mountImage (work, ours), juce::String());
    const auto first = drive::find ({});
    ASSERT_TRUE (first.has_value());
    EXPECT_NE (first->mountPoint, ours) << "the machine's own table names another TB-03 first";

    saveIntoAndEject (ours);

    EXPECT_TRUE (drive::isMounted ({}, theirs)) << "the other drive was ejected";
    EXPECT_EQ (filesIn (theirs), before) << "the other drive was written to";
}

TEST_F (LoopMountedDrive, RemovedAfterTheFirstFileIsToldAsRemovedNeverAsSavedNorAsChanged)
{
    juce::File backup;
    if (const auto why = mountOwnDrive (backup); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted FAT image: " << why;
    SCOPED_TRACE (fileSystem);
    const auto mountPoint = backup.getParentDirectory();

    // Every slot differs from its place; the drive goes after the first file.
    for (int slot = 0; slot < 64; ++slot)
        processor->setSlotPattern (slot, kelvane::test::patternFrom ("24 " + std::to_string (25 + slot % 30) + " 28 " + std::to_string (30 + slot / 30)), "Draw");
    const auto before = filesIn (mountPoint);
    int written = 0;
    page->onTB03FileWritten = [&] (const juce::File&)
    {
        if (++written == 1)
            removeDrive (mountPoint);
    };
    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 64", "Cancel" }));
    answerDialog (0);

    EXPECT_EQ (written, 1);
    const auto copies = documents().getChildFile ("TB-03 backups").findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (dialogTitle(), "TB-03 drive removed");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive was removed while Kelvane was writing to it. 1 pattern(s) were written and read back identical before that: I-A1. The others were not written. "
               "Connect the drive again and send all again (it writes only what still differs) before you press [TAP]. The folder as it was is in "
                   + copies[0].getFullPathName() + ".");
    EXPECT_EQ (keyTexts (*dialog()), juce::StringArray { "OK" }) << "no eject offered";
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-drive-removed");
    closeNotice();
    EXPECT_EQ (dialog(), nullptr);

    // Plugged in again: the first file holds its slot, every other file is
    // as it was, and sending again writes the rest.
    plugInAgain (mountPoint);
    const auto after = filesIn (mountPoint);
    ASSERT_EQ (after.size(), before.size());
    for (const auto& [name, bytes] : after)
    {
        if (name == "BACKUP/TB03_PTN1_01.PRM")
            EXPECT_EQ (std::string (bytes.begin(), bytes.end()), zarn::fileformat::writeTB03 (processor->getSlotPattern (0)).text);
        else
            EXPECT_EQ (bytes, before.at (name)) << name;
    }
    page->onTB03FileWritten = nullptr;
    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 63", "Cancel" }));
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
}

TEST_F (LoopMountedDrive, AFullDriveSaysSoAndEveryFileStaysAsItWas)
{
    juce::File backup;
    if (const auto why = mountOwnDrive (backup); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted FAT image: " << why;
    SCOPED_TRACE (fileSystem);
    const auto mountPoint = backup.getParentDirectory();

    // Another file fills the drive to its last block.
    const auto filler = mountPoint.getChildFile ("filler.bin");
    fillDrive (mountPoint);
    ASSERT_TRUE (zarn::pagefiles::noRoomFor (backup, 1));

    for (int slot = 0; slot < 3; ++slot)
        processor->setSlotPattern (slot, kelvane::test::patternFrom ("24 " + std::to_string (30 + slot) + " 28"), "Draw");
    const auto before = filesIn (backup);

    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 3", "Cancel" }));
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive full");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive is full. Nothing was written into its BACKUP folder, and every file on it is as it was. Make room on the drive (delete files you do not need "
               "outside its BACKUP folder), then send all again.");
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-drive-full");
    closeNotice();
    EXPECT_EQ (filesIn (backup), before) << "every file as it was, and no other";

    page->saveToTB03Backup();
    answerMenu (1);
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive full");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive is full, so TB-03 pattern I-A1 (TB03_PTN1_01.PRM) was not written, and nothing on the drive changed. Make room on the drive (delete files you "
               "do not need outside its BACKUP folder), then save again.");
    closeNotice();
    EXPECT_EQ (filesIn (backup), before);

    // With room made, the same send writes.
    ASSERT_TRUE (filler.deleteFile());
    page->sendAllTB03();
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
}

} // namespace
