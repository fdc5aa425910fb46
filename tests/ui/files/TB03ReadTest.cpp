// Reading a TB-03 BACKUP folder (a copy of a real unit's): the scan and what
// it calls missing or unreadable, the connect dialog that waits for the
// drive, the folder chosen by hand, read all into the 64 slots and open one
// pattern into the current slot.
// Screenshots: <build>/screenshots/tb03-connect-waiting.png,
// tb03-connect-loaded.png, tb03-read-all.png, tb03-open-menu.png,
// tb03-open-menu-group-ii.png

#include "FilesFixture.h"

#include <sys/stat.h>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;

namespace
{
// Runs the page's TB-03 reading end to end against a folder on disk, from the scan through the
// dialogs and menu into the processor's slots. Tests start either from a faked mounted drive,
// which the page takes at once, or from none, which brings the connect dialog and then the folder
// chooser. The page, its pending dialog, the recorded chooser requests and the captured menu are
// state shared through the fixture, so each step has to answer what the step before it opened.
// Expected patterns are decoded again from the backup's files and compared with what the slots
// hold.
class TB03Read : public FilesTest
{
protected:
    /** The slot's pattern as the TB-03 file of its place reads. */
    static Pattern fromFile (const juce::File& backup, int slot)
    {
        // Slots count 16 to a group while the folder holds 24 files to a group, so slot 26 gives
        // group 26 / 16 + 1 = 2 and number 26 % 16 + 1 = 11, TB03_PTN2_11.PRM. Numbers 17 to 24,
        // section C, are never reached. The result is dereferenced unchecked, so call this only
        // for a file that is there and readable.
        const auto name = juce::String::formatted ("TB03_PTN%d_%02d.PRM", slot / 16 + 1, slot % 16 + 1);
        return *zarn::fileformat::readTB03 (contentOf (backup.getChildFile (name))).pattern;
    }
};

// One copied folder is damaged in two rounds and scanned after each, so the second scan still
// reports the file deleted in the first. Places are indexed as (group - 1) * 24 + number - 1 in
// both the texts and the descriptions.
TEST_F (TB03Read, TheScanDescribesEachPlaceAndNamesWhatIsMissingOrUnreadable)
{
    const auto whole = PatternEditor::scanTB03Folder (realBackup());
    EXPECT_TRUE (whole.whole()) << whole.problems.joinIntoString ("\n");
    EXPECT_EQ (whole.tracks, 7);
    EXPECT_EQ (whole.texts[0], contentOf (realBackup().getChildFile ("TB03_PTN1_01.PRM")));
    // The two word checks must differ, so exactly one of "note" and "notes" may stand in a
    // description. A whole-word search for "note" does not match inside "notes", which is what
    // lets this catch a wrong plural.
    for (const auto& d : whole.descriptions)
        EXPECT_TRUE (d.endsWith (", 16 steps") && d.containsWholeWord ("notes") != d.containsWholeWord ("note")) << d;

    auto folder = copyOfBackup (work.getChildFile ("BACKUP"));
    folder.getChildFile ("TB03_PTN4_24.PRM").deleteFile();
    auto scan = PatternEditor::scanTB03Folder (folder);
    EXPECT_EQ (scan.problems, (juce::StringArray { "TB03_PTN4_24.PRM is missing" }));
    // The last place: (4 - 1) * 24 + 24 - 1 = 95.
    EXPECT_EQ (scan.descriptions[95], "(missing)");
    EXPECT_FALSE (scan.whole());
    EXPECT_EQ (scan.tracks, 7);

    // A folder in a file's place is missing; an empty or oversized file is
    // there but cannot be read, and stays unread.
    folder.getChildFile ("TB03_PTN1_02.PRM").deleteFile();
    // The file has to be deleted first, because a directory cannot be created under a name that is
    // taken.
    folder.getChildFile ("TB03_PTN1_02.PRM").createDirectory();
    folder.getChildFile ("TB03_TRACK3.PRM").deleteFile();
    folder.getChildFile ("TB03_TRACK3.PRM").createDirectory();
    folder.getChildFile ("TB03_PTN2_01.PRM").replaceWithText ({});
    // 70000 / 1024 is 68.4 when rounded, the size the problem text below quotes.
    std::filesystem::resize_file (folder.getChildFile ("TB03_PTN3_01.PRM").getFullPathName().toStdString(), 70000);
    folder.getChildFile ("TB03_PTN3_02.PRM").deleteFile();
    // Opening a pipe for reading blocks until something writes to it, so a scan that tried to open
    // this one would hang the test. It has to be told apart by its file type and counted as
    // missing.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("TB03_PTN3_02.PRM").getFullPathName().toRawUTF8(), 0600), 0); // never opened

    scan = PatternEditor::scanTB03Folder (folder);
    EXPECT_EQ (scan.descriptions[1], "(missing)");
    // Group II starts at index 24 and group III at 48, so 24 is TB03_PTN2_01, 48 is TB03_PTN3_01
    // and 49 the pipe at TB03_PTN3_02.
    EXPECT_EQ (scan.descriptions[24], "(cannot be read)");
    EXPECT_EQ (scan.descriptions[48], "(cannot be read)");
    EXPECT_EQ (scan.descriptions[49], "(missing)");
    EXPECT_TRUE (scan.texts[24].empty());
    EXPECT_TRUE (scan.texts[48].empty());
    EXPECT_EQ (scan.tracks, 6);
    // The order is part of the check: patterns by group and number, then tracks, whatever the
    // order in which the files were damaged.
    EXPECT_EQ (scan.problems,
               (juce::StringArray { "TB03_PTN1_02.PRM is missing",
                                    "TB03_PTN2_01.PRM cannot be read: The file is empty.",
                                    "TB03_PTN3_01.PRM cannot be read: The file is too large for a TB-03 pattern (68.4 kB; a pattern file is under 1 kB).",
                                    "TB03_PTN3_02.PRM is missing",
                                    "TB03_PTN4_24.PRM is missing",
                                    "TB03_TRACK3.PRM is missing" }));
}

// The drive appears while the dialog is already open, so the dialog has to notice it by itself.
// Results that come through the message loop are awaited with runUntil rather than checked at
// once.
TEST_F (TB03Read, TheConnectDialogWaitsForTheDriveThenContinues)
{
    Stage stage (*page);
    page->readAllTB03();

    ASSERT_EQ (dialogTitle(), "Connect the TB-03");
    // What a user of this platform does, and nothing of another platform.
    EXPECT_TRUE (dialogText().contains ("4. Wait for a drive named TB-03 to appear (in the file manager: most desktops mount it by themselves; "
                                        "where it is listed but not mounted, click it to mount it)."))
        << dialogText();
    for (const auto* other : { "Mac", "Windows", "Finder", "Explorer" })
        EXPECT_FALSE (dialogText().contains (other)) << other;
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Continue", "Choose a folder...", "Cancel" }));
    EXPECT_EQ (dialog()->statusText, "TB-03 drive: not loaded yet (waiting for it...)");
    EXPECT_FALSE (keysOf (*dialog())[0]->isEnabled());
    Stage::saveScreenshot (*page, "tb03-connect-waiting");

    // Continue cannot be pressed while the drive is not there.
    stage.click (*keysOf (*dialog())[0]);
    // Lets the message loop run, so that a click wrongly accepted would have changed the dialog
    // before the title is checked.
    Stage::settle();
    EXPECT_EQ (dialogTitle(), "Connect the TB-03");

    const auto backup = mountDrive();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialog()->statusReady; }));
    EXPECT_EQ (dialog()->statusText, "TB-03 drive: LOADED (" + backup.getFullPathName() + ")");
    EXPECT_TRUE (keysOf (*dialog())[0]->isEnabled());
    Stage::saveScreenshot (*page, "tb03-connect-loaded");

    stage.click (*keysOf (*dialog())[0]);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogTitle() == "Read all from the TB-03?"; }));
    // Continue also remembers the drive's folder, as a folder chosen by hand is remembered.
    EXPECT_EQ (page->lastTB03Folder, backup);

    // Cancel, also by Escape, goes nowhere.
    answerDialog (1);
    // With an empty mount table the drive is gone again, so the next call opens the connect dialog
    // instead of the question.
    page->drivePlaces.mounts.replaceWithText ({});
    page->readAllTB03();
    stage.pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialog() == nullptr; }));
    // Escape must not count as the second key, "Choose a folder...", which would have recorded a
    // request.
    EXPECT_TRUE (chooserRequests.empty());
}

TEST_F (TB03Read, AFolderChosenByHandIsTheBackupFolderWithinIt)
{
    const auto copy = copyOfBackup (work.getChildFile ("stick/BACKUP"));
    const auto both = copyOfBackup (work.getChildFile ("both"));
    // An empty BACKUP inside a folder that holds the pattern files itself: the folder's own files
    // win, so the choice must not descend into it.
    both.getChildFile ("BACKUP").createDirectory();
    const auto other = work.getChildFile ("other");
    other.createDirectory();

    struct Case
    {
        juce::File chosen, expected;
    };
    auto start = page->lastFolder; // then the folder chosen last
    // The cases are a parent of BACKUP, BACKUP itself, a folder that is a backup and also contains
    // a BACKUP, and one that is neither. Only the first resolves to another folder than the one
    // chosen; the last is handed on unchanged, and finding no patterns there is left to the
    // caller.
    for (const auto& c : std::vector<Case> { { copy.getParentDirectory(), copy }, { copy, copy }, { both, both }, { other, other } })
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        // An optional tells a callback that never ran from one that ran with an empty file.
        std::optional<juce::File> got;
        page->chooseTB03Folder ([&got] (juce::File f)
                                { got = f; });
        EXPECT_EQ (chooserRequests.back().title, "Choose the TB-03's BACKUP folder (on the TB-03 drive)");
        EXPECT_EQ (chooserRequests.back().start, start);
        // Updated only after the start has been checked, so each round expects the folder resolved
        // in the round before. The first round expects the page's general last folder.
        start = c.expected;
        EXPECT_NE (chooserRequests.back().flags & juce::FileBrowserComponent::canSelectDirectories, 0);
        answerChooser (c.chosen);
        EXPECT_EQ (got, std::optional<juce::File> (c.expected));
        EXPECT_EQ (page->lastTB03Folder, c.expected);
    }

    // A mounted drive is where the chooser starts.
    const auto backup = mountDrive();
    page->chooseTB03Folder ([] (juce::File) {});
    // The drive takes precedence over the folder chosen last, which was "other".
    EXPECT_EQ (chooserRequests.back().start, backup);
    answerChooser (other);

    // Cancelled: nothing runs and the last folder stays.
    auto ran = false;
    page->chooseTB03Folder ([&ran] (juce::File)
                            { ran = true; });
    answerChooser ({});
    EXPECT_FALSE (ran);
    EXPECT_EQ (page->lastTB03Folder, other);
}

// The count of 61 comes from 64 slots less the two whose files cannot be read (II-A3 and IV-B8)
// and less slot 5, which already holds its file. The two edited ones are slot 2, drawn without a
// source, and slot 4, changed after its source was set; slot 3 is overwritten too but does not
// count as edited.
TEST_F (TB03Read, ReadAllAsksThenFillsTheSlotsEachUndoableInItsOwn)
{
    // Slot 63 is the place of TB03_PTN4_16 (3 * 16 + 15), made unreadable below, so it must come
    // through the read unchanged.
    const auto untouched = processor->getSlotPattern (63);
    const auto backup = mountDrive();
    backup.getChildFile ("TB03_PTN2_03.PRM").deleteFile();
    backup.getChildFile ("TB03_PTN4_16.PRM").replaceWithText ("not a pattern", false, false, "\n");
    backup.getChildFile ("TB03_PTN1_24.PRM").deleteFile(); // section C is never read

    // The user's own work: drawn (no source), or read and edited since.
    // A slot read and left as it was is not.
    processor->selectSlot (2);
    processor->applyEdit (patternFrom ("30 31 32"), "Draw");
    processor->setSlotPattern (3, patternFrom ("40"), "Open x.syx");
    processor->setSlotSource (3, zarn::SessionState::Origin::file);
    processor->setSlotPattern (4, patternFrom ("41"), "Open y.syx");
    processor->setSlotSource (4, zarn::SessionState::Origin::file);
    // This has to follow setSlotSource: the pattern 41 is what was read, and 41 43 is the edit
    // made since.
    processor->setSlotPattern (4, patternFrom ("41 43"), "Edit");
    // A slot that already holds its file changes nothing.
    processor->setSlotPattern (5, fromFile (backup, 5), "Open TB03_PTN1_06.PRM");

    Stage stage (*page);
    page->readAllTB03();
    EXPECT_EQ (dialogTitle(), "Read all from the TB-03?");
    EXPECT_EQ (dialogText(),
               "Read sections A and B of the TB-03's four groups into the memory: I-A1 to I-B8 into 1-A1 to 1-B8, and so on. 61 slot(s) will change, 2 of them edited here. "
               "Each can be undone in its own slot (select it, then Ctrl+Z). The TB-03's section C, and the TB-03 itself, stay as they are.\n\n"
               "Not read (missing or unreadable): II-A3, IV-B8");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Read 61", "Cancel" }));
    Stage::saveScreenshot (*page, "tb03-read-all");

    answerDialog (1);
    EXPECT_EQ (textOf (processor->getSlotPattern (2)), "30 31 32");

    page->readAllTB03();
    answerDialog (0);
    if (dialog() != nullptr) // some real files hold ties with notes of their own
    {
        EXPECT_EQ (dialogTitle(), "Read, with differences");
        closeNotice();
    }

    // A slot that was not touched before, the one that was drawn in, and one in another group.
    for (int slot : { 0, 2, 40 })
    {
        SCOPED_TRACE (slot);
        EXPECT_TRUE (zarn::domain::samePlayed (processor->getSlotPattern (slot), fromFile (backup, slot)));
        EXPECT_FALSE (processor->slotEditedSinceSource (slot));
        EXPECT_FALSE (processor->getDumpSourceFor (slot).has_value());
    }
    EXPECT_EQ (processor->getSlotPattern (63), untouched); // IV-B8 not read

    // Undo works on the selected slot, so slot 2 has to be selected first. Undoing there brings
    // back the drawing, while slot 1 keeps what was read.
    processor->selectSlot (2);
    EXPECT_EQ (processor->undoDescription(), "Read all from TB-03");
    processor->undo();
    EXPECT_EQ (textOf (processor->getSlotPattern (2)), "30 31 32");
    EXPECT_TRUE (zarn::domain::samePlayed (processor->getSlotPattern (1), fromFile (backup, 1)));

    // Once the memory holds the folder, there is nothing to read.
    processor->redo();
    // The redo before this matters: with slot 2 still undone, one slot would differ and the
    // question would come instead of this notice.
    page->readAllTB03();
    EXPECT_EQ (dialogTitle(), "Nothing to read");
    EXPECT_EQ (dialogText(), "Nothing could be read from " + backup.getFullPathName() + " (II-A3, IV-B8...).");
    closeNotice();

    // The line ending is given because JUCE would otherwise write "\r\n". With both files back,
    // one more read fills slots 18 and 63, and the notice after it no longer names unread places.
    // TB03_PTN1_24 is still missing, but section C has no part in this.
    backup.getChildFile ("TB03_PTN2_03.PRM").replaceWithText (contentOf (realBackup().getChildFile ("TB03_PTN2_03.PRM")), false, false, "\n");
    backup.getChildFile ("TB03_PTN4_16.PRM").replaceWithText (contentOf (realBackup().getChildFile ("TB03_PTN4_16.PRM")), false, false, "\n");
    page->readAllTB03();
    answerDialog (0);
    if (dialog() != nullptr)
        closeNotice();
    page->readAllTB03();
    EXPECT_EQ (dialogText(), "The memory already holds what the TB-03's sections A and B hold.");
}

// All 64 slots are first loaded from the folder, so that only the two files rewritten afterwards
// can differ and the key must say "Read 2".
TEST_F (TB03Read, ReadAllFromAChosenFolderCountsAStepCountChangeAndTellsWhatWasKeptDifferently)
{
    const auto folder = copyOfBackup (work.getChildFile ("copy"));
    for (int slot = 0; slot < 64; ++slot)
        processor->setSlotPattern (slot, fromFile (folder, slot), "Open");

    // The same notes in fewer steps; and a tie holding a note of its own.
    const std::vector<std::array<int, 4>> notes { { 1, 48, 0, 0 }, { 1, 50, 1, 0 } };
    processor->setSlotPattern (0, *zarn::fileformat::readTB03 (prmText (notes)).pattern, "Open");
    // The second argument is the last step counted from zero, so 11 makes 12 steps. The notes are
    // those slot 0 already holds; the length alone has to make the slot count as changed.
    folder.getChildFile ("TB03_PTN1_01.PRM").replaceWithText (prmText (notes, 11), false, false, "\n");
    // Step 2 is a tie with note 60 while the note before it is 48. This is the one slot the
    // closing notice counts as kept differently.
    folder.getChildFile ("TB03_PTN1_02.PRM").replaceWithText (prmText ({ { 1, 48, 0, 0 }, { 2, 60, 0, 0 } }), false, false, "\n");
    processor->setSlotScale (0, zarn::domain::Scale { 2, 0x0AD5 });

    page->readAllTB03();
    ASSERT_EQ (dialogTitle(), "Connect the TB-03");
    // No drive is mounted in this test, so the read goes by the dialog's second key to the
    // chooser.
    answerDialog (1);
    ASSERT_EQ (chooserRequests.size(), 1u);
    answerChooser (folder);
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Read 2", "Cancel" }));
    answerDialog (0);

    EXPECT_EQ (processor->getSlotPattern (0).stepCount, 12);
    EXPECT_FALSE (processor->getSlotScale (0).has_value()); // arrived without a scale
    EXPECT_EQ (dialogTitle(), "Read, with differences");
    EXPECT_EQ (dialogText(),
               "2 slot(s) read. In 1 of them, a tie held a note or accent of its own, which Kelvane does not keep (a tie holds the note before it). "
               "Open one of those patterns on its own (pattern > open from TB-03) to see exactly what.");
}

// Menu ids are the place index plus one, which leaves 0 to mean dismissed. They run over 24 places
// in each group, section C included, unlike the slots with their 16.
TEST_F (TB03Read, TheOpenMenuListsTheFourGroupsAndOpensOnePlace)
{
    const auto backup = mountDrive();
    for (int p = 17; p <= 24; ++p)
        backup.getChildFile (juce::String::formatted ("TB03_PTN1_%02d.PRM", p)).deleteFile();
    processor->selectSlot (9);

    page->openFromTB03Backup();
    EXPECT_EQ (dialog(), nullptr);
    ASSERT_TRUE (pendingMenu != nullptr);

    const auto items = menuItems();
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items[0].text, "Open into slot 1-B2 from the TB-03:");
    EXPECT_TRUE (items[0].isSectionHeader);

    juce::StringArray groups, headers;
    // Keyed by id, so a repeated id would overwrite an entry and the size would fall short of 96.
    std::map<int, juce::PopupMenu::Item> byId;
    for (const auto& item : items)
    {
        if (item.subMenu != nullptr)
            groups.add (item.text);
        else if (item.isSectionHeader)
            headers.add (item.text);
        else if (item.itemID > 0)
            byId[item.itemID] = item;
    }
    EXPECT_EQ (groups, (juce::StringArray { "Group I", "Group II", "Group III", "Group IV" }));
    // One title for the whole menu, then sections A, B and C in each of the four groups.
    EXPECT_EQ (headers.size(), 1 + 4 * 3);
    EXPECT_EQ (headers[1], "Section A");
    EXPECT_EQ (byId.size(), 96u);
    EXPECT_TRUE (byId[1].text.startsWith ("I-A1   ") && byId[1].isEnabled);
    EXPECT_EQ (byId[17].text, "I-C1   (missing)");
    EXPECT_FALSE (byId[17].isEnabled);
    // 35 = 24 + 11, the eleventh place of group II: eight in section A, then the third of B.
    EXPECT_TRUE (byId[35].text.startsWith ("II-B3   ") && byId[35].text.endsWith ("16 steps"));

    answerMenu (35);
    // The same file reached by slot numbering: 16 + 10 is slot 26, which fromFile turns into
    // TB03_PTN2_11.PRM.
    EXPECT_TRUE (zarn::domain::samePlayed (processor->getPattern(), fromFile (backup, 16 + 10)));
    EXPECT_EQ (processor->undoDescription(), "Open TB-03 II-B3 (TB03_PTN2_11.PRM)");
    EXPECT_FALSE (processor->slotEditedSinceSource (9));

    // Dismissed: nothing.
    page->openFromTB03Backup();
    answerMenu (0);
    EXPECT_EQ (processor->undoDescription(), "Open TB-03 II-B3 (TB03_PTN2_11.PRM)");

    // A folder without pattern files says so.
    page->drivePlaces.mounts.replaceWithText ({});
    page->openFromTB03Backup();
    answerDialog (1);
    answerChooser (work);
    EXPECT_EQ (dialogTitle(), "No TB-03 patterns there");
}

TEST_F (TB03Read, TheOpenMenuShownForRealOpensFromASubmenu)
{
    mountDrive();
    // Without the test's own handler the page shows a real popup menu, which this test then works
    // with the mouse.
    page->showMenu = nullptr; // the real menu, at the unit strip
    Stage stage (*page);

    // Finds an open menu item by the start of its accessibility title, and gives null while there
    // is none, so it can be polled until a menu or submenu has appeared.
    const auto itemTitled = [] (const juce::String& start) -> juce::Component*
    {
        for (auto* c : openMenuItems())
            if (auto* h = c->getAccessibilityHandler(); h != nullptr && h->getTitle().startsWith (start))
                return c;
        return nullptr;
    };

    page->openFromTB03Backup();
    ASSERT_TRUE (Stage::runUntil ([&itemTitled]
                                  { return itemTitled ("Group II") != nullptr; }));
    auto* group = itemTitled ("Group II");
    Stage::saveScreenshot (*group->getParentComponent(), "tb03-open-menu");

    // Resting the pointer on the group opens its submenu after a while, so the item inside has to
    // be waited for.
    stage.moveTo (*group, group->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (Stage::runUntil ([&itemTitled]
                                  { return itemTitled ("II-B3") != nullptr; }));
    auto* item = itemTitled ("II-B3");
    Stage::saveScreenshot (*item->getParentComponent(), "tb03-open-menu-group-ii");

    // Onto the item first, as a hand would go, so the submenu takes it.
    stage.moveTo (*item, { 20.0f, item->getHeight() / 2.0f });
    stage.click (*item, { 20.0f, item->getHeight() / 2.0f });
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->undoDescription() == "Open TB-03 II-B3 (TB03_PTN2_11.PRM)"; }));
}

// The text is handed over directly, and neither x.PRM nor y.PRM is created here. The file only
// supplies a name for the messages when no description is given.
TEST_F (TB03Read, OpeningOneTextTellsWhatIsKeptDifferentlyOrRefusesIt)
{
    // Only step 2 loses something: it is a tie with note 60, but a tie holds the 48 before it.
    // That gives exactly one reader's note, which the dialog must quote word for word.
    const auto text = prmText ({ { 1, 48, 1, 0 }, { 2, 60, 0, 0 } });
    const auto notes = zarn::fileformat::readTB03 (text).notes;
    ASSERT_EQ (notes.size(), 1u);
    page->openTB03 (work.getChildFile ("x.PRM"), text, {});
    EXPECT_EQ (processor->undoDescription(), "Open x.PRM");
    EXPECT_EQ (dialogTitle(), "Opened, with differences");
    EXPECT_EQ (dialogText(),
               "Opened x.PRM. Some of it Kelvane keeps differently (a tie here holds the note before it; it has no note, accent or slide of its own):\n\n- "
                   + juce::String (notes[0]) + "\n\nThe file itself is unchanged.");
    closeNotice();

    const auto before = processor->getPattern();
    // An end step without any step lines is not a pattern. The description given here, not the
    // file's name, has to appear in the refusal.
    page->openTB03 (work.getChildFile ("y.PRM"), "END_STEP\t= 15\n", "TB-03 I-A1 (TB03_PTN1_01.PRM)");
    EXPECT_EQ (dialogTitle(), "Nothing opened");
    EXPECT_TRUE (dialogText().startsWith ("TB-03 I-A1 (TB03_PTN1_01.PRM) could not be read as a TB-03 pattern, so the editor is unchanged.\n\n"));
    EXPECT_EQ (processor->getPattern(), before);
}

} // namespace
