// The TB-03 drive at its edges, on real loop-mounted images holding copies of
// a real unit's BACKUP folder: another drive put on the same device and mount
// point (known by its file system, told as the drive changed, nothing written
// onto it, not ejected in its stead); a drive made read-only at the answer or
// between two files (told as read-only, never as something to copy back); a
// full drive naming every file not written, one that did not work before it
// filled among them. Skipped with a message where the machine allows no loop
// mounts. Last, a campaign of such events at random moments of sends.
// Screenshots: <build>/screenshots/tb03-drive-changed.png,
// tb03-drive-read-only.png, tb03-drive-full-after-a-failure.png

#include "LoopMountedDrive.h"

#include "support/Seed.h"
#include "ui/pattern/PageFiles.h"

#include <array>
#include <random>
#include <set>

using kelvane::test::patternFrom;
using zarn::uitest::LoopMountedDrive;
using zarn::uitest::Stage;
namespace drive = zarn::tb03drive;
namespace pagefiles = zarn::pagefiles;

namespace
{
juce::String fileName (int slot)
{
    return pagefiles::tb03FileName (pagefiles::placeOfSlot (slot));
}

/** The first `count` slots drawn so that each differs from its place on the
    real drive. */
void drawSlots (KelvaneAudioProcessor& processor, int count)
{
    for (int slot = 0; slot < count; ++slot)
        processor.setSlotPattern (slot, patternFrom ("24 " + std::to_string (25 + slot % 30) + " 28 " + std::to_string (30 + slot / 30)), "Draw");
}

std::string prmOfSlot (const KelvaneAudioProcessor& processor, int slot)
{
    return zarn::fileformat::writeTB03 (processor.getSlotPattern (slot)).text;
}

std::vector<uint8_t> bytesOfText (const std::string& text)
{
    return { text.begin(), text.end() };
}

class TB03DriveEdges : public LoopMountedDrive
{
protected:
    static juce::Array<juce::File> backups() { return backupsRoot().findChildFiles (juce::File::findDirectories, false); }
};

TEST_F (TB03DriveEdges, AnotherDriveOnTheSameDeviceIsToldAsChangedAndNothingIsWrittenOntoIt)
{
    // The drive asked about is unmounted, its loop device given another
    // TB-03 image, and that mounted at the same place: the same device number
    // and mount point, another file system, whose groups III and IV hold
    // other patterns (so half of its files are as the question saw them).
    // Nothing is written onto it, whether it came while the question was
    // open or after some files; the same drive mounted again is written to.
    struct Case
    {
        const char* name;
        int after; ///< files written before the change; 0: while the question is open
        bool sameDrive;
    };
    const Case cases[] {
        { "another drive while the question is open", 0, false },
        { "another drive after 8 files", 8, false },
        { "the same drive again while the question is open", 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new program and new drives each time.
        releaseDrives();
        backupsRoot().deleteRecursively();
        page.reset();
        processor = makeProcessor();
        makePage();
        juce::File backup;
        if (const auto why = mountOnOwnLoopDevice (backup); why.isNotEmpty())
            GTEST_SKIP() << "No loop-mounted image: " << why;
        SCOPED_TRACE (fileSystem.toStdString());
        const auto mountPoint = backup.getParentDirectory();
        const auto first = filesIn (backup);

        std::map<juce::String, std::vector<uint8_t>> secondBefore;
        const auto other = [&]
        {
            const auto replacement = bytesOfText (prmText ({ { 1, 40, 1, 1 }, { 1, 41, 0, 0 } }));
            return anotherDriveImage ([&] (const juce::File& b)
                                      {
                                          for (int slot = 32; slot < 64; ++slot)
                                          {
                                              ASSERT_NE (bytesOf (b.getChildFile (fileName (slot))), replacement);
                                              writeBytes (b.getChildFile (fileName (slot)), replacement);
                                          } },
                                      secondBefore);
        }();
        const auto kept = work.getNonexistentChildFile ("first kept", ".img");
        const auto change = [&]
        {
            if (! c.sameDrive)
                return putOnTheSameDevice (other, kept);
            removeDrive (mountPoint);
            ASSERT_TRUE (run ({ "mount", loopDevice, mountPoint.getFullPathName() }));
        };

        drawSlots (*processor, 64);
        int written = 0;
        page->onTB03FileWritten = [&] (const juce::File&)
        {
            if (++written == c.after)
                change();
        };
        page->sendAllTB03();
        ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 64", "Cancel" })) << dialogText();
        if (c.after == 0)
            change();
        answerDialog (0);
        page->onTB03FileWritten = nullptr;

        if (c.sameDrive)
        {
            EXPECT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
            EXPECT_TRUE (dialogText().startsWith ("64 pattern(s) written into the TB-03's BACKUP folder and read back identical.")) << dialogText();
            EXPECT_EQ (contentOf (backup.getChildFile (fileName (63))), prmOfSlot (*processor, 63));
            answerDialog (1);
            closeNotice();
            continue;
        }

        EXPECT_EQ (dialogTitle(), "TB-03 drive changed");
        EXPECT_EQ (keyTexts (*dialog()), juce::StringArray { "OK" }) << "no eject offered";
        EXPECT_FALSE (dialogText().contains ("changed on the drive")) << "no file is taken for one another tool changed";
        EXPECT_EQ (differ (filesIn (backup), secondBefore), juce::StringArray()) << "written onto the other drive";
        const auto firstAfter = backupIn (kept);
        if (c.after == 0)
        {
            EXPECT_EQ (dialogText(), "The TB-03 drive was taken away and another drive put in its place after the question was asked, so nothing was written to either.");
            EXPECT_TRUE (backups().isEmpty());
            EXPECT_EQ (differ (firstAfter, first), juce::StringArray());
        }
        else
        {
            // The copy is of the first drive, and the first eight went onto it.
            ASSERT_EQ (backups().size(), 1);
            EXPECT_EQ (differ (filesIn (backups()[0]), first), juce::StringArray());
            EXPECT_EQ (dialogText(),
                       "The TB-03 drive was taken away and another drive put in its place while Kelvane was writing to it. 8 pattern(s) were written and read back identical "
                       "before that, onto the drive taken away: I-A1, I-A2, I-A3, I-A4, I-A5, I-A6, I-A7, I-A8. The others were not written, and nothing was written onto the "
                       "drive now in its place. Connect the first drive again and send all again (it writes only what still differs) before you press [TAP]. The folder of "
                       "the first drive as it was is in "
                           + backups()[0].getFullPathName() + ".");
            Stage::settle();
            Stage::saveScreenshot (*page, "tb03-drive-changed");
            auto expected = first;
            for (int slot = 0; slot < 8; ++slot)
                expected[fileName (slot)] = bytesOfText (prmOfSlot (*processor, slot));
            EXPECT_EQ (differ (firstAfter, expected), juce::StringArray());
        }
        closeNotice();
    }
}

TEST_F (TB03DriveEdges, TheSaveOfOneSlotAndTheEjectKnowTheDriveByItsFileSystem)
{
    juce::File backup;
    if (const auto why = mountOnOwnLoopDevice (backup); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted image: " << why;
    SCOPED_TRACE (fileSystem.toStdString());
    const auto mountPoint = backup.getParentDirectory();
    const auto first = filesIn (backup);
    std::map<juce::String, std::vector<uint8_t>> secondBefore;
    const auto other = anotherDriveImage (nullptr, secondBefore);
    const auto firstKept = work.getChildFile ("first kept.img");
    processor->setSlotPattern (0, patternFrom ("24a - 31 . 36s 24"), "Draw");

    // Another drive in its place while the question is open.
    page->saveToTB03Backup();
    answerMenu (1);
    ASSERT_EQ (dialogTitle(), "Save to the TB-03?");
    putOnTheSameDevice (other, firstKept);
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive changed");
    EXPECT_EQ (dialogText(), "The TB-03 drive was taken away and another drive put in its place after the question was asked, so nothing was written to either.");
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (differ (filesIn (backup), secondBefore), juce::StringArray());
    closeNotice();

    // Saved to the drive now there; then the first one is back in its place
    // before the eject is answered: neither is ejected.
    auto tool = work.getChildFile ("disktool");
    tool.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.getChildFile ("log").getFullPathName() + "'\nexit 0\n", false, false, "\n");
    tool.setExecutePermission (true);
    page->drivePlaces.ejectTool = tool.getFullPathName();
    page->saveToTB03Backup();
    answerMenu (1);
    answerDialog (0);
    ASSERT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
    putOnTheSameDevice (firstKept, work.getChildFile ("second kept.img"));
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive changed");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive that was saved to was taken away and another drive put in its place, so nothing was ejected. To load what was saved: connect that TB-03 "
               "again, eject its drive, press [TAP] on it, wait until its lights stop blinking, and switch it off and on.");
    EXPECT_TRUE (drive::isMounted ({}, mountPoint));
    EXPECT_FALSE (work.getChildFile ("log").exists()) << "the disk tool was run";
    EXPECT_EQ (differ (filesIn (backup), first), juce::StringArray());
    EXPECT_EQ (page->ejector, nullptr);
}

TEST_F (TB03DriveEdges, AReadOnlyDriveIsToldAsReadOnlyNeverAsFilesToCopyBack)
{
    juce::File backup;
    if (const auto why = mountOwnDrive (backup); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted image: " << why;
    SCOPED_TRACE (fileSystem.toStdString());
    const auto mountPoint = backup.getParentDirectory();
    drawSlots (*processor, 5);
    const auto before = filesIn (backup);

    // Read-only when the question is answered: nothing is copied or written.
    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 5", "Cancel" }));
    ASSERT_TRUE (remount (mountPoint, true));
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive read-only");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive is read-only (mounted read-only, or made so after an error on it), so nothing was written to it, and every file on it is as it was. Eject "
               "it and connect it again, then send all again.");
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-drive-read-only");
    closeNotice();

    page->saveToTB03Backup();
    answerMenu (1);
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive read-only");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive is read-only (mounted read-only, or made so after an error on it), so nothing was written to it, and every file on it is as it was. Eject "
               "it and connect it again, then save again.");
    closeNotice();
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (differ (filesIn (backup), before), juce::StringArray());

    // Made read-only after two files: those two are named written, the rest
    // are as they were.
    ASSERT_TRUE (remount (mountPoint, false));
    int written = 0;
    page->onTB03FileWritten = [&] (const juce::File&)
    {
        if (++written == 2)
        {
            EXPECT_TRUE (remount (mountPoint, true));
        }
    };
    page->sendAllTB03();
    answerDialog (0);
    ASSERT_EQ (backups().size(), 1);
    EXPECT_EQ (dialogTitle(), "TB-03 drive read-only");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive became read-only while Kelvane was writing to it (mounted again read-only, or made so after an error on it). 2 pattern(s) were written and "
               "read back identical before that: I-A1, I-A2. The others were not written and are as they were. Eject the drive and connect it again, then send all again "
               "(it writes only what still differs) before you press [TAP]. The folder as it was is in "
                   + backups()[0].getFullPathName() + ".");
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ (bytesOf (backup.getChildFile (fileName (slot))), slot < 2 ? bytesOfText (prmOfSlot (*processor, slot)) : before.at (fileName (slot))) << slot;
    closeNotice();
}

TEST_F (TB03DriveEdges, AFullDriveNamesEveryFileNotWrittenOneThatDidNotWorkBeforeAmongThem)
{
    juce::File backup;
    if (const auto why = mountOwnDrive (backup); why.isNotEmpty())
        GTEST_SKIP() << "No loop-mounted image: " << why;
    SCOPED_TRACE (fileSystem.toStdString());
    const auto mountPoint = backup.getParentDirectory();

    // I-A5 cannot be replaced: a file with its bytes is mounted over it, so
    // the new file cannot be moved into its place.
    const auto pinned = backup.getChildFile ("TB03_PTN1_05.PRM");
    const auto sameBytes = work.getChildFile ("I-A5 as it is.PRM");
    ASSERT_TRUE (pinned.copyFileTo (sameBytes));
    ASSERT_TRUE (run ({ "mount", "--bind", sameBytes.getFullPathName(), pinned.getFullPathName() }));
    mounted.push_back (pinned);

    // Eight slots to I-A1 .. I-A8; the drive fills up once I-A6 is written.
    drawSlots (*processor, 8);
    const auto before = filesIn (backup);
    page->onTB03FileWritten = [&] (const juce::File& f)
    {
        if (f.getFileName() == fileName (5))
            fillDrive (mountPoint);
    };
    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 8", "Cancel" }));
    answerDialog (0);

    ASSERT_EQ (backups().size(), 1);
    EXPECT_EQ (dialogTitle(), "TB-03 drive full");
    EXPECT_EQ (dialogText(),
               "The TB-03 drive is full. 5 pattern(s) were written and read back identical before it was; I-A7, I-A8 were not written and are as they were. Before it was "
               "full, I-A5 did not work: its file may hold its old pattern, the new one or nothing, so do NOT press [TAP] until it is written. Make room on the drive "
               "(delete files you do not need outside its BACKUP folder), then send all again. The folder as it was is in "
                   + backups()[0].getFullPathName() + ".");
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-drive-full-after-a-failure");
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto written = slot < 4 || slot == 5;
        EXPECT_EQ (bytesOf (backup.getChildFile (fileName (slot))), written ? bytesOfText (prmOfSlot (*processor, slot)) : before.at (fileName (slot))) << slot;
    }
    EXPECT_TRUE (backup.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";
    closeNotice();
}

TEST_F (TB03DriveEdges, WhateverHappensToARealDriveDuringASendIsToldForWhatItIs)
{
    // Sends of a few slots onto a real drive, each met by one event while its
    // question is open or after some of its files: another drive put on the
    // same device, the same drive mounted again, the drive made read-only, or
    // filled up. Each is told for what it is; the drive asked about holds the
    // new text in exactly the files written before the event and its old text
    // in every other; nothing lands on another drive; nothing is told as
    // something to copy back; only a send met by nothing, or by the same
    // drive again, says it saved. The seed is printed;
    // KELVANE_TB03_DRIVE_SEED runs another.
    const auto seed = zarn::test::campaignSeed ("KELVANE_TB03_DRIVE_SEED", 20260620u);
    std::mt19937 rng (seed);
    enum Event
    {
        none,
        anotherDrive,
        sameDriveAgain,
        readOnly,
        full,
        events
    };
    const char* const names[] { "nothing", "another drive on the same device", "the same drive mounted again", "the drive made read-only", "the drive filled up" };
    std::array<int, events> seen {};

    for (int round = 0; round < 3 * events; ++round)
    {
        releaseDrives();
        backupsRoot().deleteRecursively();
        page.reset();
        processor = makeProcessor();
        makePage();
        juce::File backup;
        if (const auto why = mountOnOwnLoopDevice (backup); why.isNotEmpty())
            GTEST_SKIP() << "No loop-mounted image: " << why;
        const auto mountPoint = backup.getParentDirectory();

        std::set<int> chosen;
        const auto n = 1 + (int) (rng() % 6);
        while ((int) chosen.size() < n)
            chosen.insert ((int) (rng() % 64));
        const std::vector<int> slots (chosen.begin(), chosen.end());
        for (const auto slot : slots)
            processor->setSlotPattern (slot, patternFrom ("24 " + std::to_string (30 + (int) (rng() % 20)) + " 28 " + std::to_string (40 + round % 7)), "Draw");
        const auto event = (Event) (round % events); // each as often; the moment, the slots and the patterns at random
        const auto at = (int) (rng() % (unsigned) n); // after this many files written (0: while the question is open)
        ++seen[(size_t) event];
        SCOPED_TRACE ("round " + std::to_string (round) + ": " + names[event] + " after " + std::to_string (at) + " of " + std::to_string (n) + " on "
                      + fileSystem.toStdString());

        const auto before = filesIn (backup);
        std::map<juce::String, std::vector<uint8_t>> otherBefore;
        const auto other = event == anotherDrive ? anotherDriveImage (nullptr, otherBefore) : juce::File();
        const auto kept = work.getNonexistentChildFile ("kept", ".img");
        const auto happen = [&]
        {
            switch (event)
            {
                case anotherDrive:
                    putOnTheSameDevice (other, kept);
                    break;
                case sameDriveAgain:
                    removeDrive (mountPoint);
                    EXPECT_TRUE (run ({ "mount", loopDevice, mountPoint.getFullPathName() }));
                    break;
                case readOnly:
                    EXPECT_TRUE (remount (mountPoint, true));
                    break;
                case full:
                    fillDrive (mountPoint);
                    break;
                case none:
                case events:
                    break;
            }
        };
        int written = 0;
        page->onTB03FileWritten = [&] (const juce::File&)
        {
            if (++written == at)
                happen();
        };

        page->sendAllTB03();
        ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write " + juce::String (n), "Cancel" }));
        if (at == 0)
            happen();
        answerDialog (0);
        page->onTB03FileWritten = nullptr;
        const auto title = dialogTitle();
        const auto text = dialogText();

        // The drive asked about: the new text in the files written before the
        // event, the old one in every other.
        const auto saved = event == none || event == sameDriveAgain;
        auto expected = before;
        for (int i = 0; i < (saved ? n : at); ++i)
            expected[fileName (slots[(size_t) i])] = bytesOfText (prmOfSlot (*processor, slots[(size_t) i]));
        EXPECT_EQ (differ (event == anotherDrive ? backupIn (kept) : filesIn (backup), expected), juce::StringArray());
        if (event == anotherDrive)
        {
            EXPECT_EQ (differ (filesIn (backup), otherBefore), juce::StringArray()) << "written onto the other drive";
        }

        EXPECT_EQ (title == "Saved to the TB-03", saved) << title << ": " << text;
        EXPECT_FALSE (text.contains ("copy its files back")) << text;
        EXPECT_FALSE (text.contains ("did not work")) << text;
        const auto wroteSome = juce::String (at) + " pattern(s) were written and read back identical before";
        switch (event)
        {
            case anotherDrive:
                EXPECT_EQ (title, "TB-03 drive changed");
                EXPECT_TRUE (at == 0 ? text.endsWith ("so nothing was written to either.") : text.contains (wroteSome)) << text;
                break;
            case readOnly:
                EXPECT_EQ (title, "TB-03 drive read-only");
                EXPECT_TRUE (at == 0 ? text.contains ("every file on it is as it was") : text.contains (wroteSome)) << text;
                break;
            case full:
                EXPECT_EQ (title, "TB-03 drive full");
                EXPECT_TRUE (at > 0 || text.contains ("Nothing was written into its BACKUP folder")) << text;
                for (int i = at; i < n && at > 0; ++i)
                {
                    EXPECT_TRUE (text.contains (pagefiles::tb03PlaceName (pagefiles::placeOfSlot (slots[(size_t) i])))) << "not named: " << i << ": " << text;
                }
                break;
            case none:
            case sameDriveAgain:
            case events:
                break;
        }
        while (dialog() != nullptr)
            answerDialog (keyTexts (*dialog()).size() - 1);
    }
    std::cout << "seed " << seed << ":";
    for (int e = 0; e < events; ++e)
        std::cout << " " << seen[(size_t) e] << " " << names[e] << ";";
    std::cout << "\n";
}

} // namespace
