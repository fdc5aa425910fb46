// Writing into a TB-03 BACKUP folder: send all writes only the slots that
// differ, after a copy of the folder's files, leaves a file changed on the
// drive since it was read as it is, and says which steps not edited still
// change; save one slot into a chosen place; a folder that is not whole (also
// one that stops being whole while the question is open or the files are
// written) is refused; a drive that goes is told as gone; nothing is written
// before the user agrees or when the copy fails; every file written is read
// back. (A drive unmounted mid-write and a full drive: TB03DriveTest; another
// drive in its place, and a drive made read-only: TB03DriveEdgesTest.)
// Screenshots: <build>/screenshots/tb03-send-all.png, tb03-save-question.png,
// tb03-send-all-changed-on-drive.png, tb03-send-all-kept-differently.png,
// tb03-send-all-no-longer-whole.png

#include "FilesFixture.h"

#include "ui/pattern/PageFiles.h"
#include "support/Seed.h"
#include "ui/unit/MemoryGrid.h"

#include <array>
#include <random>
#include <set>
#include <sys/stat.h>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;
namespace pagefiles = zarn::pagefiles;

namespace
{
class TB03Write : public FilesTest
{
protected:
    static juce::Array<juce::File> backups() { return backupsRoot().findChildFiles (juce::File::findDirectories, false); }

    /** The TB-03 text of a pattern as heard. */
    static std::string prmOf (const Pattern& p) { return zarn::fileformat::writeTB03 (p).text; }

    static juce::String fileName (int slot) { return juce::String::formatted ("TB03_PTN%d_%02d.PRM", slot / 16 + 1, slot % 16 + 1); }
};

TEST_F (TB03Write, SendAllWritesOnlyTheSlotsThatDifferAfterACopyOfTheFolder)
{
    const auto backup = mountDrive();
    // Things beside the pattern files that the copy leaves out.
    backup.getChildFile ("extra/inner.txt").create();
    realBackup().getChildFile ("TB03_PTN1_01.PRM").createSymbolicLink (backup.getChildFile ("link.PRM"), true);

    // Only used slots are sent: twenty that differ from their files; one with a muted step that is heard; one
    // with a note no TB-03 file can hold.
    std::vector<int> changed;
    for (int slot = 0; slot <= 20; ++slot)
    {
        if (slot == 5)
            continue;
        processor->setSlotPattern (slot, patternFrom ("24 " + std::to_string (25 + slot) + " 28"), "Draw");
        changed.push_back (slot);
    }
    processor->setStepMutes (1, std::bitset<16> (0b10));
    processor->setSlotPattern (5, patternFrom ("120"), "Draw");
    const auto error = zarn::fileformat::writeTB03 (processor->getSlotPattern (5)).error;
    ASSERT_FALSE (error.empty());

    page->sendAllTB03();
    ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
    juce::StringArray lines;
    for (size_t i = 0; i < 16; ++i)
        lines.add (MemoryGrid::shortName (changed[i]) + " to " + pagefiles::tb03PlaceName (pagefiles::placeOfSlot (changed[i])));
    EXPECT_EQ (lines[1], "1-A2 to I-A2");
    EXPECT_EQ (dialogText(),
               "Write 20 pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n" + lines.joinIntoString (", ")
                   + ", and 4 more\n\nOnly those files change; section C, the other patterns and the tracks stay as they are. First a copy of the whole folder is saved in Documents/Kelvane/TB-03 backups. Slots never loaded or edited here are not sent."
                     "\n\n1 of them have muted steps: those are written as rests, as you hear them."
                     "\n\nNot sent: 1-A6: "
                   + juce::String (error));
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 20", "Cancel" }));
    Stage::settle(); // the page shows the slot
    Stage::saveScreenshot (*page, "tb03-send-all");

    answerDialog (1);
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN1_01.PRM")));

    page->sendAllTB03();
    answerDialog (0);

    // The copy: the folder's 103 files as they were, and nothing else.
    ASSERT_EQ (backups().size(), 1);
    const auto copy = backups()[0];
    EXPECT_TRUE (copy.getFileName().startsWith ("BACKUP " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d")));
    EXPECT_EQ (copy.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 103);
    EXPECT_EQ (contentOf (copy.getChildFile ("TB03_PTN1_01.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN1_01.PRM")));

    // Written as heard, read back; everything else as it was.
    for (auto slot : changed)
        EXPECT_EQ (contentOf (backup.getChildFile (fileName (slot))), prmOf (zarn::domain::withMutesAsRests (processor->getSlotPattern (slot), (zarn::domain::StepSet) processor->getStepMutes (slot).to_ulong()))) << slot;
    EXPECT_EQ (textOf (*zarn::fileformat::readTB03 (contentOf (backup.getChildFile ("TB03_PTN1_02.PRM"))).pattern), "24 . 28");
    for (const auto& name : { "TB03_PTN1_06.PRM", "TB03_PTN2_06.PRM", "TB03_PTN1_17.PRM", "TB03_TRACK1.PRM" })
        EXPECT_EQ (contentOf (backup.getChildFile (name)), contentOf (realBackup().getChildFile (name))) << name;
    EXPECT_EQ (backup.getNumberOfChildFiles (juce::File::findFiles), 104); // no temporary file left
    EXPECT_EQ (processor->getStepMutes (1), std::bitset<16> (0b10)); // the memory is unchanged

    ASSERT_EQ (dialogTitle(), "Saved to the TB-03");
    EXPECT_TRUE (dialogText().startsWith ("20 pattern(s) written into the TB-03's BACKUP folder and read back identical. The folder as it was is in " + copy.getFullPathName() + ".\n\n"));
    answerDialog (1);
    closeNotice();

    // Nothing more to send: only the slot that cannot be sent is named.
    page->sendAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing to send");
    EXPECT_EQ (dialogText(), "Nothing could be sent:\n1-A6: " + juce::String (error));
    closeNotice();

    processor->setSlotPattern (5, patternFrom ("24 30"), "Draw");
    page->sendAllTB03();
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 1", "Cancel" }));
    answerDialog (0);
    answerDialog (1);
    closeNotice();
    page->sendAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing to send");
    EXPECT_EQ (dialogText(), "The TB-03's sections A and B already hold every used slot.");
    EXPECT_EQ (backups().size(), 2);
}

TEST_F (TB03Write, SendAllAfterReadAllWritesOnlyTheSlotsEditedSince)
{
    // Read all from the drive, edit three slots, send all: only those three
    // are listed and written. The others read back as their files play,
    // though many would write another text: what the reader keeps
    // differently (a slide on a note before a tie, a note on a tie step)
    // would be lost.
    const auto backup = mountDrive();
    page->readAllTB03();
    ASSERT_EQ (dialogTitle(), "Read all from the TB-03?");
    answerDialog (0);
    if (dialog() != nullptr)
        closeNotice(); // "Read, with differences"

    int rewrittenDifferently = 0;
    for (int slot = 0; slot < 64; ++slot)
        if (prmOf (processor->getSlotPattern (slot)) != contentOf (backup.getChildFile (fileName (slot))))
            ++rewrittenDifferently;
    EXPECT_GE (rewrittenDifferently, 15) << "the real backup has many files that do not round-trip";
    // IV-B6: step 12 slides into the tie of step 13.
    EXPECT_TRUE (contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")).find ("STEP 12\t= STATE=1 NOTE=43 ACCENT=0 SLIDE=1") != std::string::npos);
    EXPECT_NE (prmOf (processor->getSlotPattern (61)), contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")));

    // Three edits: a new pattern, an edit of a pattern read, and a heard mute.
    processor->setSlotPattern (3, patternFrom ("24 26 28"), "Draw");
    auto edited = processor->getSlotPattern (20);
    edited.stepCount = edited.stepCount == 16 ? 8 : 16;
    processor->setSlotPattern (20, edited, "Edit");
    const auto heard = zarn::domain::audibleMutes (processor->getSlotPattern (45), 0xFFFF);
    ASSERT_NE (heard, 0);
    const auto firstHeard = (zarn::domain::StepSet) (heard & -heard);
    processor->setStepMutes (45, firstHeard);
    // Edited and put back as it was: it plays as its file, so it is not sent.
    const auto before = processor->getSlotPattern (61);
    processor->setSlotPattern (61, patternFrom ("30"), "Draw");
    processor->setSlotPattern (61, before, "Draw");

    page->sendAllTB03();
    ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
    EXPECT_EQ (dialogText(),
               "Write 3 pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n"
               "1-A4 to I-A4, 2-A5 to II-A5, 3-B6 to III-B6\n\n"
               "Only those files change; section C, the other patterns and the tracks stay as they are. First a copy of the whole folder is saved in Documents/Kelvane/TB-03 backups. Slots never loaded or edited here are not sent."
               "\n\n1 of them have muted steps: those are written as rests, as you hear them.");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 3", "Cancel" }));
    answerDialog (0);
    ASSERT_EQ (dialogTitle(), "Saved to the TB-03");
    EXPECT_TRUE (dialogText().startsWith ("3 pattern(s) written into the TB-03's BACKUP folder and read back identical."));
    answerDialog (1);
    closeNotice();

    // Only those three files changed; every other file is as it was, byte for byte.
    const std::set<juce::String> written { fileName (3), fileName (20), fileName (45) };
    for (const auto& f : realBackup().findChildFiles (juce::File::findFiles, false))
    {
        const auto onDrive = backup.getChildFile (f.getFileName());
        if (written.count (f.getFileName()) > 0)
            EXPECT_NE (contentOf (onDrive), contentOf (f)) << f.getFileName();
        else
            EXPECT_EQ (contentOf (onDrive), contentOf (f)) << f.getFileName();
    }
    EXPECT_EQ (contentOf (backup.getChildFile (fileName (45))), prmOf (zarn::domain::withMutesAsRests (processor->getSlotPattern (45), firstHeard)));

    // Sent, everything plays as it is on the drive.
    page->sendAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing to send");
    EXPECT_EQ (dialogText(), "The TB-03's sections A and B already hold every used slot.");
}

TEST_F (TB03Write, SendAllLeavesAFileChangedOnTheDriveSinceItWasReadAsItIs)
{
    // Read all from the drive; then another tool puts other patterns into
    // I-A3 and II-A1, while 1-A1 and 2-A1 are edited here. Nobody edited
    // 1-A3 here: its file is newer than the slot. Neither I-A3 nor II-A1 is
    // written over; the question names them. IV-B6 is written out again in
    // other words, playing the same: that is no change, and 4-B6, edited
    // here, goes to it.
    const auto backup = mountDrive();
    page->readAllTB03();
    answerDialog (0);
    if (dialog() != nullptr)
        closeNotice(); // "Read, with differences"

    const auto otherTool = [&] (const char* file, const char* from)
    {
        const auto replacement = bytesOf (realBackup().getChildFile (from));
        ASSERT_NE (bytesOf (backup.getChildFile (file)), replacement);
        writeBytes (backup.getChildFile (file), replacement);
    };
    otherTool ("TB03_PTN1_03.PRM", "TB03_PTN2_05.PRM");
    otherTool ("TB03_PTN2_01.PRM", "TB03_PTN3_01.PRM");
    const auto inOtherWords = prmOf (*zarn::fileformat::readTB03 (contentOf (backup.getChildFile ("TB03_PTN4_14.PRM"))).pattern);
    ASSERT_NE (inOtherWords, contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")));
    backup.getChildFile ("TB03_PTN4_14.PRM").replaceWithText (inOtherWords, false, false, "\n");
    processor->setSlotPattern (0, patternFrom ("24 26 28"), "Draw");
    processor->setSlotPattern (16, patternFrom ("30 31"), "Draw");
    processor->setSlotPattern (61, patternFrom ("36 - 38"), "Draw");

    const juce::String question ("Write 2 pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n1-A1 to I-A1, 4-B6 to IV-B6\n\n"
                                 "Only those files change; section C, the other patterns and the tracks stay as they are. First a copy of the whole folder is saved in Documents/Kelvane/TB-03 backups. Slots never loaded or edited here are not sent.");
    const juce::String leftOut ("Left as they are, changed on the drive since they were read here: 1-A3 (I-A3), 2-A1 (II-A1, edited here too). "
                                "To write one of them anyway, save its slot on its own (pattern > save to TB-03).");
    page->sendAllTB03();
    ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
    EXPECT_EQ (dialogText(), question + "\n\n" + leftOut);
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-send-all-changed-on-drive");
    answerDialog (0);
    ASSERT_EQ (dialogTitle(), "Saved to the TB-03");
    answerDialog (1);
    closeNotice();

    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")), prmOf (processor->getSlotPattern (0)));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")), prmOf (processor->getSlotPattern (61)));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_03.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN2_05.PRM")));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN2_01.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN3_01.PRM")));

    // Nothing else to send: the notice still names them.
    page->sendAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing to send");
    EXPECT_EQ (dialogText(), "The TB-03's sections A and B already hold every other used slot.\n\n" + leftOut);
    closeNotice();

    // Saved on its own, 1-A3 replaces the drive's pattern after all; from
    // then on its file is the slot's.
    processor->selectSlot (2);
    page->saveToTB03Backup();
    answerMenu (pagefiles::placeOfSlot (2) + 1);
    answerDialog (0);
    answerDialog (1);
    closeNotice();
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_03.PRM")), prmOf (processor->getSlotPattern (2)));
    page->sendAllTB03();
    EXPECT_EQ (dialogText(),
               "The TB-03's sections A and B already hold every other used slot.\n\nLeft as they are, changed on the drive since they were read here: 2-A1 (II-A1, edited here too). "
               "To write one of them anyway, save its slot on its own (pattern > save to TB-03).");
    closeNotice();

    // Another folder, an older copy chosen by hand, is not where the slots
    // were read from: what plays differently there is written.
    const auto copy = copyOfBackup (work.getChildFile ("copy/BACKUP"));
    page->drivePlaces.mounts.replaceWithText ("sysfs /sys sysfs rw 0 0\n", false, false, "\n");
    page->sendAllTB03();
    answerDialog (1);
    answerChooser (copy);
    ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
    EXPECT_TRUE (dialogText().startsWith ("Write 3 pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n1-A1 to I-A1, 2-A1 to II-A1, 4-B6 to IV-B6\n\n"));
    EXPECT_FALSE (dialogText().contains ("Left as they are"));
}

TEST_F (TB03Write, AFileChangedOnTheDriveAfterTheQuestionIsLeftAsItIsAndNamed)
{
    // Three slots edited here go to I-A1, I-A2 and I-A3. Another tool writes
    // I-A2 while the question is open, and I-A3 after "Write 3" is pressed,
    // before the files are written: both stay as the tool wrote them, and
    // the report names them.
    const auto backup = mountDrive();
    for (int slot = 0; slot < 3; ++slot)
        processor->setSlotPattern (slot, patternFrom ("24 " + std::to_string (30 + slot) + " 28"), "Draw");
    const auto otherTool = [&] (const char* file, const char* from)
    {
        const auto replacement = bytesOf (realBackup().getChildFile (from));
        ASSERT_NE (bytesOf (backup.getChildFile (file)), replacement);
        writeBytes (backup.getChildFile (file), replacement);
    };

    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 3", "Cancel" }));
    otherTool ("TB03_PTN1_02.PRM", "TB03_PTN2_05.PRM");
    {
        juce::Component::SafePointer<PanelDialog> question (dialog());
        question->answer (0); // "Write 3": its answer runs from the message loop
        otherTool ("TB03_PTN1_03.PRM", "TB03_PTN3_01.PRM");
        ASSERT_TRUE (Stage::runUntil ([&question]
                                      { return question == nullptr; }));
    }

    ASSERT_EQ (backups().size(), 1);
    ASSERT_EQ (dialogTitle(), "Saved to the TB-03");
    EXPECT_EQ (dialogText(),
               "1 pattern(s) written into the TB-03's BACKUP folder and read back identical. The folder as it was is in " + backups()[0].getFullPathName()
                   + ".\n\nLeft as they are, changed on the drive after the question was asked: 1-A2 (I-A2), 1-A3 (I-A3). To write one of them anyway, save its slot on its own (pattern > save to TB-03)."
                     "\n\nEject the TB-03 drive now, so the TB-03 can load what was saved? Or save more patterns to it first.");
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-send-all-changed-after-asked");
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")), prmOf (processor->getSlotPattern (0)));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_02.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN2_05.PRM")));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_03.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN3_01.PRM")));
    EXPECT_EQ (backup.getNumberOfChildFiles (juce::File::findFiles), 103); // no temporary file left
    answerDialog (1);
    closeNotice();

    // When every file to write changed, nothing is written. (A file gone
    // makes the folder one that is not whole: AFolderMadeNotWhole... below.)
    processor->setSlotPattern (0, patternFrom ("24 24 24"), "Draw");
    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 3", "Cancel" }));
    otherTool ("TB03_PTN1_01.PRM", "TB03_PTN4_01.PRM");
    otherTool ("TB03_PTN1_02.PRM", "TB03_PTN4_04.PRM");
    otherTool ("TB03_PTN1_03.PRM", "TB03_PTN4_03.PRM");
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_EQ (dialogText(),
               "Nothing was written into the TB-03's BACKUP folder.\n\nLeft as they are, changed on the drive after the question was asked: 1-A1 (I-A1), 1-A2 (I-A2), 1-A3 (I-A3). To write one of them anyway, save its slot on its own (pattern > save to TB-03).");
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN4_01.PRM")));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_02.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN4_04.PRM")));
    closeNotice();

    // Saving one slot: the place changes after its question; it stays.
    processor->selectSlot (2);
    page->saveToTB03Backup();
    answerMenu (pagefiles::placeOfSlot (2) + 1);
    ASSERT_EQ (dialogTitle(), "Save to the TB-03?");
    otherTool ("TB03_PTN1_03.PRM", "TB03_PTN4_02.PRM");
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Not written");
    EXPECT_EQ (dialogText(),
               "TB-03 pattern I-A3 (TB03_PTN1_03.PRM) changed on the drive after the question was asked, so it was left as it is. To see what it holds now, save the slot again (pattern > save to TB-03).");
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_03.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN4_02.PRM")));
    closeNotice();
}

TEST_F (TB03Write, SendAllSaysWhichStepsNotEditedLoseWhatTheFileKeptDifferently)
{
    // IV-B6 (TB03_PTN4_14) holds ties with notes of their own (NOTE=48 on
    // steps 5, 9 and 13, where the tie holds 36, 36 and 43) and a slide on
    // step 12 into the tie after it. Read, edited on step 1 only, and sent:
    // the question says those steps change too, before anything is written.
    const auto backup = mountDrive();
    const auto asRead = contentOf (backup.getChildFile ("TB03_PTN4_14.PRM"));
    page->readAllTB03();
    answerDialog (0);
    if (dialog() != nullptr)
        closeNotice(); // "Read, with differences"

    auto edited = processor->getSlotPattern (61);
    edited.steps[0].accent = ! edited.steps[0].accent;
    processor->setSlotPattern (61, edited, "Accent");

    const juce::String question ("Write 1 pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n4-B6 to IV-B6\n\n"
                                 "Only those files change; section C, the other patterns and the tracks stay as they are. First a copy of the whole folder is saved in Documents/Kelvane/TB-03 backups. Slots never loaded or edited here are not sent."
                                 "\n\n1 of them replace a file read here that holds what Kelvane keeps differently (a tie here holds the note before it; it has no note, accent or slide of its own), "
                                 "so steps you did not edit change too: 4-B6 to IV-B6 (steps 5, 9, 12, 13). The copy of the folder keeps the files as they were.");
    page->sendAllTB03();
    ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
    EXPECT_EQ (dialogText(), question);
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-send-all-kept-differently");

    // Cancelled, nothing changes; the program started again knows the slot
    // came from that file by its source, and says the same.
    answerDialog (1);
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")), asRead);
    restart();
    page->sendAllTB03();
    EXPECT_EQ (dialogText(), question);

    // Written: just those steps changed, and step 1 as edited.
    answerDialog (0);
    ASSERT_EQ (dialogTitle(), "Saved to the TB-03");
    const auto before = zarn::fileformat::linesOf (asRead);
    const auto after = zarn::fileformat::linesOf (contentOf (backup.getChildFile ("TB03_PTN4_14.PRM")));
    ASSERT_EQ (before.size(), after.size());
    juce::StringArray changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed.add (juce::String (after[i]).upToFirstOccurrenceOf ("\t", false, false));
    EXPECT_EQ (changed, (juce::StringArray { "STEP 1", "STEP 5", "STEP 9", "STEP 12", "STEP 13" }));
    EXPECT_NE (std::find (after.begin(), after.end(), "STEP 12\t= STATE=1 NOTE=43 ACCENT=0 SLIDE=0"), after.end());
    EXPECT_NE (std::find (after.begin(), after.end(), "STEP 13\t= STATE=2 NOTE=43 ACCENT=0 SLIDE=0"), after.end());
}

TEST_F (TB03Write, AFolderThatIsNotWholeIsNeverWrittenTo)
{
    const auto backup = mountDrive();
    backup.getChildFile ("TB03_TRACK7.PRM").deleteFile();
    processor->setSlotPattern (0, patternFrom ("24 27"), "Draw");

    page->sendAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_EQ (dialogText(),
               backup.getFullPathName()
                   + " is not a whole TB-03 BACKUP folder (96 patterns and 7 tracks), so nothing was written to it. What the TB-03 does with a folder that is not whole when you press [TAP] is not known.\n\n"
                     "TB03_TRACK7.PRM is missing");
    closeNotice();

    for (int p = 1; p <= 13; ++p)
        backup.getChildFile (juce::String::formatted ("TB03_PTN2_%02d.PRM", p)).deleteFile();
    page->saveToTB03Backup();
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_TRUE (dialogText().contains ("is not known, and it could clear what is missing.\n\nTB03_PTN2_01.PRM is missing\n"));
    EXPECT_TRUE (dialogText().endsWith ("TB03_PTN2_12.PRM is missing\n... and 2 more"));
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (pendingMenu, nullptr);
}

TEST_F (TB03Write, AFolderMadeNotWholeWhileTheQuestionIsOpenIsNotWrittenTo)
{
    // Another pattern file (not one to write) or a track goes while the
    // question is open, or while the files are written: a folder that is
    // not whole is never written to, and nothing of it is copied.
    const auto backup = mountDrive();
    for (int slot = 0; slot < 3; ++slot)
        processor->setSlotPattern (slot, patternFrom ("24 " + std::to_string (30 + slot) + " 28"), "Draw");
    const auto asFound = [&]
    {
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ (contentOf (backup.getChildFile (fileName (slot))), contentOf (realBackup().getChildFile (fileName (slot)))) << slot;
    };
    const auto putBack = [&] (const char* name)
    { writeBytes (backup.getChildFile (name), bytesOf (realBackup().getChildFile (name))); };

    page->sendAllTB03();
    ASSERT_EQ (keyTexts (*dialog()), (juce::StringArray { "Write 3", "Cancel" }));
    ASSERT_TRUE (backup.getChildFile ("TB03_PTN3_20.PRM").deleteFile());
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_EQ (dialogText(),
               backup.getFullPathName()
                   + " is no longer a whole TB-03 BACKUP folder (96 patterns and 7 tracks), so nothing was written to it. What the TB-03 does with a folder that is not whole when you press [TAP] is not known.\n\n"
                     "TB03_PTN3_20.PRM is missing");
    Stage::settle();
    Stage::saveScreenshot (*page, "tb03-send-all-no-longer-whole");
    EXPECT_TRUE (backups().isEmpty());
    asFound();
    closeNotice();
    putBack ("TB03_PTN3_20.PRM");

    // Saving one slot: a track goes while its question is open.
    page->saveToTB03Backup();
    answerMenu (1);
    ASSERT_EQ (dialogTitle(), "Save to the TB-03?");
    ASSERT_TRUE (backup.getChildFile ("TB03_TRACK7.PRM").deleteFile());
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_TRUE (dialogText().endsWith ("is not known, and it could clear what is missing.\n\nTB03_TRACK7.PRM is missing")) << dialogText();
    EXPECT_TRUE (backups().isEmpty());
    asFound();
    closeNotice();
    putBack ("TB03_TRACK7.PRM");

    // A file goes after the first one is written: nothing more is written,
    // and the eject is not offered.
    page->onTB03FileWritten = [&] (const juce::File&)
    { backup.getChildFile ("TB03_PTN4_20.PRM").deleteFile(); };
    page->sendAllTB03();
    answerDialog (0);
    ASSERT_EQ (backups().size(), 1);
    EXPECT_EQ (dialogTitle(), "Not all written");
    EXPECT_EQ (dialogText(),
               "1 written and read back identical; then the folder was no longer whole (TB03_PTN4_20.PRM missing), so nothing more was written to it. Do NOT press [TAP]: "
               "what the TB-03 does with a folder that is not whole is not known. The folder as it was is in "
                   + backups()[0].getFullPathName() + ": copy its files back onto the TB-03 drive's BACKUP folder.");
    EXPECT_EQ (contentOf (backup.getChildFile (fileName (0))), prmOf (processor->getSlotPattern (0)));
    for (int slot = 1; slot < 3; ++slot)
        EXPECT_EQ (contentOf (backup.getChildFile (fileName (slot))), contentOf (realBackup().getChildFile (fileName (slot)))) << slot;
}

TEST_F (TB03Write, ADriveRemovedWhileTheQuestionIsOpenIsToldAsRemovedAndNothingIsWritten)
{
    // The drive leaves the mount table, or its folder goes, after the
    // question: no file is taken for a changed one, nothing is written, no
    // eject is offered.
    auto backup = mountDrive();
    processor->setSlotPattern (0, patternFrom ("24 27"), "Draw");
    const auto unplug = [this] { page->drivePlaces.mounts.replaceWithText ("sysfs /sys sysfs rw 0 0\n", false, false, "\n"); };

    page->sendAllTB03();
    unplug();
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive removed");
    EXPECT_EQ (dialogText(), "The TB-03 drive was removed after the question was asked, so nothing was written to it.");
    EXPECT_TRUE (backups().isEmpty());
    closeNotice();

    backup = mountDrive();
    page->saveToTB03Backup();
    answerMenu (1);
    ASSERT_EQ (dialogTitle(), "Save to the TB-03?");
    unplug();
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "TB-03 drive removed");
    closeNotice();

    // A folder on the computer that goes.
    const auto copy = copyOfBackup (work.getChildFile ("copy/BACKUP"));
    page->saveToTB03Backup();
    answerDialog (1);
    answerChooser (copy);
    answerMenu (1);
    ASSERT_TRUE (copy.getParentDirectory().deleteRecursively());
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Folder gone");
    EXPECT_EQ (dialogText(), copy.getFullPathName() + " went away (deleted, or its drive removed) after the question was asked, so nothing was written to it.");
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (contentOf (backup.getChildFile (fileName (0))), contentOf (realBackup().getChildFile (fileName (0))));
}

TEST_F (TB03Write, WhateverHappensToTheDriveDuringASendIsToldForWhatItIsAndNothingIsWrittenThroughIt)
{
    // Sends of a few slots, each met by one event while its question is open
    // or after some of its files are written: another tool writes a file
    // still to write, another file of the folder goes, the drive leaves the
    // mount table, or its folder goes. Each is told for what it is: only a
    // file that changed is named as changed, a removed drive is told as
    // removed, a folder no longer whole gets nothing more, "Saved" only when
    // every file left to write was written; and every file holds its old
    // text or its whole new one. The seed is printed; KELVANE_TB03_WRITE_SEED
    // runs another.
    const auto seed = zarn::test::campaignSeed ("KELVANE_TB03_WRITE_SEED", 20260618u);
    std::mt19937 rng (seed);
    const auto places = page->drivePlaces;
    enum Event
    {
        none,
        otherToolWrites,
        anotherFileGoes,
        driveUnplugged,
        folderGone,
        events
    };
    const char* const names[] { "nothing", "another tool writes a file to write", "another file goes", "the drive leaves the mount table", "the folder goes" };
    std::array<int, events> seen {};

    for (int round = 0; round < 40; ++round)
    {
        // A new program and a new drive each round.
        page.reset();
        processor = makeProcessor();
        makePage();
        page->drivePlaces = places;
        work.getChildFile ("media").deleteRecursively();
        backupsRoot().deleteRecursively();
        const auto backup = mountDrive();

        std::set<int> chosen;
        const auto n = 1 + (int) (rng() % 6);
        while ((int) chosen.size() < n)
            chosen.insert ((int) (rng() % 64));
        const std::vector<int> slots (chosen.begin(), chosen.end());
        for (const auto slot : slots)
            processor->setSlotPattern (slot, patternFrom ("24 " + std::to_string (30 + (int) (rng() % 20)) + " 28 " + std::to_string (40 + round % 7)), "Draw");

        const auto event = (Event) (rng() % events);
        const auto at = (int) (rng() % (unsigned) n); // after this many files written (0: while the question is open)
        const auto other = at + (int) (rng() % (unsigned) (n - at)); // the file another tool writes
        ++seen[(size_t) event];
        SCOPED_TRACE ("round " + std::to_string (round) + ": " + names[event] + " after " + std::to_string (at) + " of " + std::to_string (n));

        auto folder = backup;
        const auto happen = [&]
        {
            switch (event)
            {
                case otherToolWrites:
                    writeBytes (backup.getChildFile (fileName (slots[(size_t) other])), bytesOf (realBackup().getChildFile ("TB03_PTN4_20.PRM")));
                    break;
                case anotherFileGoes: backup.getChildFile ("TB03_PTN2_20.PRM").deleteFile(); break;
                case driveUnplugged: page->drivePlaces.mounts.replaceWithText ("sysfs /sys sysfs rw 0 0\n", false, false, "\n"); break;
                case folderGone:
                    folder = backup.getSiblingFile ("BACKUP gone");
                    backup.moveFileTo (folder);
                    break;
                case none:
                case events: break;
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
        const auto title = dialogTitle();
        const auto text = dialogText();

        // What each file holds: the slot's text where it was written, else
        // the text it had (or the other tool's).
        const auto toWriteBefore = event == none || event == otherToolWrites ? n : at;
        for (int i = 0; i < n; ++i)
        {
            const auto slot = slots[(size_t) i];
            const auto now = contentOf (folder.getChildFile (fileName (slot)));
            if (event == otherToolWrites && i == other)
                EXPECT_EQ (now, contentOf (realBackup().getChildFile ("TB03_PTN4_20.PRM"))) << "left as the other tool wrote it";
            else if (i < toWriteBefore)
                EXPECT_EQ (now, prmOf (processor->getSlotPattern (slot))) << slot;
            else
                EXPECT_EQ (now, contentOf (realBackup().getChildFile (fileName (slot)))) << slot;
        }
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";

        const bool goneOrBroken = event != none && event != otherToolWrites;
        EXPECT_EQ (text.contains ("changed on the drive"), event == otherToolWrites) << text;
        EXPECT_EQ (title == "Saved to the TB-03", ! goneOrBroken && ! (event == otherToolWrites && n == 1)) << title << ": " << text;
        switch (event)
        {
            case none: break;
            case otherToolWrites:
                EXPECT_TRUE (text.contains (MemoryGrid::shortName (slots[(size_t) other]) + " (" + pagefiles::tb03PlaceName (pagefiles::placeOfSlot (slots[(size_t) other])) + ")")) << text;
                break;
            case anotherFileGoes:
                EXPECT_EQ (title, at == 0 ? "Nothing written" : "Not all written");
                EXPECT_TRUE (text.contains ("TB03_PTN2_20.PRM")) << text;
                EXPECT_EQ (backups().isEmpty(), at == 0) << "a folder no longer whole is not even copied";
                break;
            case driveUnplugged:
            case folderGone:
                EXPECT_EQ (title, "TB-03 drive removed");
                EXPECT_TRUE (text.startsWith (at == 0 ? "The TB-03 drive was removed after the question was asked, so nothing was written to it."
                                                      : "The TB-03 drive was removed while Kelvane was writing to it. " + juce::String (at) + " pattern(s) were written"))
                    << text;
                EXPECT_EQ (keyTexts (*dialog()), juce::StringArray { "OK" }) << "no eject offered";
                break;
            case events: break;
        }
        while (dialog() != nullptr)
            answerDialog (keyTexts (*dialog()).size() - 1);
    }
    std::cout << "seed " << seed << ":";
    for (int e = 0; e < events; ++e)
        std::cout << " " << seen[(size_t) e] << " " << names[e] << ";";
    std::cout << "\n";
}

TEST_F (TB03Write, WhenTheCopyFailsNothingIsWritten)
{
    const auto backup = mountDrive();
    processor->setSlotPattern (0, patternFrom ("24 27"), "Draw");
    documents().createDirectory();
    backupsRoot().replaceWithText ("a file in the way", false, false, "\n");

    page->sendAllTB03();
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_TRUE (dialogText().startsWith ("Could not save a copy of the TB-03's BACKUP folder in " + backupsRoot().getFullPathName() + "/BACKUP "));
    EXPECT_TRUE (dialogText().endsWith (", so nothing was written to the TB-03."));
    EXPECT_EQ (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN1_01.PRM")));
}

TEST_F (TB03Write, SaveOneSlotIntoAChosenPlaceOfAFolderOnTheComputer)
{
    const auto folder = copyOfBackup (work.getChildFile ("copy/BACKUP"));
    processor->selectSlot (37);
    processor->applyEdit (patternFrom ("24 26 28 29"), "Draw");
    processor->setStepMutes (37, std::bitset<16> (0b100));

    page->saveToTB03Backup();
    ASSERT_EQ (dialogTitle(), "Connect the TB-03");
    answerDialog (1);
    answerChooser (folder);

    const auto own = pagefiles::placeOfSlot (37);
    const auto items = menuItems();
    ASSERT_GE (items.size(), 3u);
    EXPECT_EQ (items[0].text, "Save slot 3-A6 to the TB-03, replacing:");
    EXPECT_EQ (items[1].itemID, own + 1);
    const auto now = PatternEditor::scanTB03Folder (folder).descriptions[(size_t) own];
    EXPECT_EQ (items[1].text, "III-A6 (same place)   now: " + now);
    auto sameIds = 0;
    for (const auto& item : items)
        sameIds += item.itemID == own + 1 ? 1 : 0;
    EXPECT_EQ (sameIds, 2);

    answerMenu (own + 1);
    EXPECT_EQ (dialogTitle(), "Save to the TB-03?");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Replace III-A6", "Cancel" }));
    const juce::String muted ("Muted steps (3) are saved as rests, as you hear them; in Kelvane they stay muted.");
    EXPECT_EQ (dialogText(),
               "Replace TB-03 pattern III-A6 (TB03_PTN3_06.PRM, now: " + now
                   + ") with slot 3-A6.\n\nOnly that one file changes; the other 95 patterns and the 7 tracks in the folder stay as they are. First a copy of the whole BACKUP folder is saved in Documents/Kelvane/TB-03 backups.\n\n"
                     "Then, to put it into the TB-03: eject the TB-03 drive, press [TAP] on the TB-03, wait for its lights to stop blinking, and switch it off. [TAP] loads the whole BACKUP folder into the TB-03.\n\n"
                   + muted);
    Stage::saveScreenshot (*page, "tb03-save-question");

    answerDialog (1); // Cancel: no copy, no write
    EXPECT_TRUE (backups().isEmpty());
    EXPECT_EQ (contentOf (folder.getChildFile ("TB03_PTN3_06.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN3_06.PRM")));

    // Into another place, chosen in a group; the folder is a copy, so no
    // eject is offered.
    page->saveToTB03Backup();
    answerDialog (1);
    answerChooser (folder);
    answerMenu (24 + 17 + 1); // II-C2
    answerDialog (0);
    ASSERT_EQ (backups().size(), 1);
    EXPECT_EQ (dialogTitle(), "Saved");
    EXPECT_EQ (dialogText(),
               "TB-03 pattern II-C2 (TB03_PTN2_18.PRM) now holds slot 3-A6, written and read back identical. The folder as it was is in " + backups()[0].getFullPathName() + ".\n\n" + muted);
    EXPECT_EQ (textOf (*zarn::fileformat::readTB03 (contentOf (folder.getChildFile ("TB03_PTN2_18.PRM"))).pattern), "24 26 . 29");
    EXPECT_EQ (contentOf (folder.getChildFile ("TB03_PTN3_06.PRM")), contentOf (realBackup().getChildFile ("TB03_PTN3_06.PRM")));
    closeNotice();

    // A pattern no TB-03 file can hold is refused before any folder is asked for.
    processor->applyEdit (patternFrom ("120"), "Draw");
    page->saveToTB03Backup();
    EXPECT_EQ (dialogTitle(), "Nothing written");
    EXPECT_TRUE (dialogText().startsWith ("The pattern cannot be a TB-03 pattern: "));
    EXPECT_EQ (chooserRequests.size(), 2u);
}

TEST (TB03Backups, ASecondCopyInTheSameSecondGetsANumber)
{
    auto root = juce::File::createTempFile ("backups");
    EXPECT_EQ (pagefiles::freeBackupFolder (root, "2026-03-01 14-05-09"), root.getChildFile ("BACKUP 2026-03-01 14-05-09"));
    root.getChildFile ("BACKUP 2026-03-01 14-05-09").createDirectory();
    EXPECT_EQ (pagefiles::freeBackupFolder (root, "2026-03-01 14-05-09"), root.getChildFile ("BACKUP 2026-03-01 14-05-09 2"));
    root.getChildFile ("BACKUP 2026-03-01 14-05-09 2").createDirectory();
    EXPECT_EQ (pagefiles::freeBackupFolder (root, "2026-03-01 14-05-09"), root.getChildFile ("BACKUP 2026-03-01 14-05-09 2 3"));
    root.deleteRecursively();
}

TEST (TB03Backups, TheCopyTakesOnlyTheRegularFilesAtTheTopLevel)
{
    auto from = juce::File::createTempFile ("from");
    from.createDirectory();
    from.getChildFile ("TB03_PTN1_01.PRM").replaceWithText ("a", false, false, "\n");
    from.getChildFile (".hidden").replaceWithText ("h", false, false, "\n");
    from.getChildFile ("sub/deep.PRM").create();
    from.getChildFile ("TB03_PTN1_01.PRM").createSymbolicLink (from.getChildFile ("link.PRM"), true);
    ASSERT_EQ (::mkfifo (from.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);

    const auto to = from.getSiblingFile (from.getFileName() + " copy").getChildFile ("BACKUP x");
    ASSERT_TRUE (pagefiles::copyFolderFiles (from, to));
    juce::StringArray names;
    for (const auto& f : to.findChildFiles (juce::File::findFilesAndDirectories, true))
        names.add (f.getFileName());
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { ".hidden", "TB03_PTN1_01.PRM" }));
    EXPECT_FALSE (pagefiles::copyFolderFiles (from.getChildFile ("gone"), to.getSiblingFile ("y")));

    // A write whose target cannot be replaced is not a write.
    EXPECT_FALSE (pagefiles::writeAndReadBack (from.getChildFile ("sub"), "text"));
    EXPECT_TRUE (pagefiles::writeAndReadBack (from.getChildFile ("new.PRM"), "text\n"));
    EXPECT_EQ (from.getChildFile ("new.PRM").loadFileAsString(), "text\n");

    from.deleteRecursively();
    to.getParentDirectory().deleteRecursively();
}

} // namespace
