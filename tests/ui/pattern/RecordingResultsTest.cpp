// What becomes of a pass recording: the offer, the slot menu (answered with
// real clicks) and the passes written into slots, and the files written into
// a folder, which never replace a file and say how many were saved.
// Screenshot: <build>/screenshots/pattern-page-recorded.png

#include "PageFixture.h"

#include "core/PatternText.h"
#include "core/files/SeqFile.h"

#include <regex>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::uitest::OpenPageTest;
using zarn::uitest::Stage;

namespace
{
// Gives a test an open page and a scratch folder of its own. The tests hand finished takes
// straight to the page's methods instead of recording them, then answer the dialogs and menus that
// follow and check the processor's slots or the files on disk.
class RecordingResults : public OpenPageTest
{
protected:
    void SetUp() override
    {
        OpenPageTest::SetUp();
        // createTempFile only picks a name that is not in use; nothing exists on disk until
        // createDirectory makes the folder.
        folder = juce::File::createTempFile ("recorded");
        folder.createDirectory();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the base fixture is taken down first and the folder is deleted
        // last.
        OpenPageTest::TearDown();
        folder.deleteRecursively();
    }

    // Builds a take from step texts, one pass per text. Every pass gets location 0, 0, as if
    // recorded in the first slot, so a test can tell whether writing it elsewhere gives it the new
    // slot's location.
    static std::vector<Pattern> passes (std::initializer_list<const char*> texts)
    {
        std::vector<Pattern> out;
        for (auto* t : texts)
        {
            auto p = patternFrom (t);
            p.location = zarn::domain::Location { 0, 0 };
            out.push_back (p);
        }
        return out;
    }

    // With no dialog open this gives an empty string, so a title check fails with a message
    // instead of dereferencing null.
    juce::String dialogTitle() { return openDialog (*page) != nullptr ? openDialog (*page)->title : juce::String(); }

    juce::File folder;
};

TEST_F (RecordingResults, ThreePassesGoIntoTheSlotsAfterTheCurrentOne)
{
    // Slot 0 is the slot recorded from. Its scale and its octave band are set to unusual values
    // here because the three written slots are expected to take them over below.
    processor->setSlotScale (0, zarn::domain::Scale { 9, 0x0AD5 });
    auto bands = zarn::domain::unsetBands();
    bands[3] = 1;
    processor->setStepOctaves (0, bands);
    // Slot 2 is in the middle of the range to be written and already in use. It must be replaced,
    // not stepped round: the three passes end in slot 3 and slot 4 stays unused.
    processor->setSlotPattern (2, patternFrom ("40"), "Open file");
    processor->setSlotSource (2, zarn::SessionState::Origin::file);
    Stage stage (*page);

    page->offerRecording (passes ({ "24 27", "24 29", "24 31" }));
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    EXPECT_EQ (dialogTitle(), "Recorded 3 patterns");
    EXPECT_EQ (openDialog (*page)->message.getText(),
               "Write them into the memory from a slot you choose next (one slot each, in order), or save each as a file. Nothing has been written yet.");
    EXPECT_EQ (keyTexts (*openDialog (*page)), (juce::StringArray { "Write to slots...", "Save as files...", "Discard" }));
    Stage::saveScreenshot (*page, "pattern-page-recorded");

    // The first key is "Write to slots...", which opens the slot menu. The menu comes up later, so
    // the test waits for it before clicking.
    stage.click (*keysOf (*openDialog (*page))[0]);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuOpen(); }));
    stage.click (*openMenuItems().back()); // "The next slot: 1-A2"
    // Slot 3 takes the last pass and was empty before, so its coming into use shows that the
    // writing is done. Slot 2 could not serve as the sign, being in use from the start.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->isSlotUsed (3); }));

    for (int slot : { 1, 2, 3 })
    {
        SCOPED_TRACE (slot);
        // undoDescription takes no slot, so the slot is selected first to read the history that
        // belongs to it.
        processor->selectSlot (slot);
        EXPECT_EQ (processor->undoDescription(), "Recorded");
        EXPECT_EQ (processor->getSlotScale (slot), (zarn::domain::Scale { 9, 0x0AD5 }));
        EXPECT_EQ (processor->getStepOctaves (slot)[3], 1);
        // The recording counts as the slot's new source, so a freshly written slot is not reported
        // as edited, not even slot 2, which had come from a file.
        EXPECT_FALSE (processor->slotEditedSinceSource (slot));
    }
    EXPECT_EQ (textOf (processor->getSlotPattern (1)), "24 27");
    EXPECT_EQ (textOf (processor->getSlotPattern (3)), "24 31");
    // The pass was built with location 0, 0; once written it carries the location of its slot.
    EXPECT_EQ (processor->getSlotPattern (3).location, (zarn::domain::Location { 0, 3 }));
    EXPECT_FALSE (processor->isSlotUsed (4));
}

TEST_F (RecordingResults, TheSlotMenuNamesRangesSlotsInUseAndWhatDoesNotFit)
{
    // One pass from 1-A1: group 1 holds the next slot, ticked.
    auto items = flatten (page->recordingSlotMenu (1));
    EXPECT_TRUE (items.front().isSectionHeader);
    EXPECT_EQ (items.front().text, "Write the recording into:");
    EXPECT_EQ (items[1].text, "Group 1  (next slot)");
    EXPECT_EQ (items[2].text, "1-A1");
    EXPECT_TRUE (items[3].isTicked);
    EXPECT_EQ (items[3].text, "1-A2");
    // Item IDs are slot numbers counted from 1, because JUCE reports 0 for a menu closed without a
    // choice: ID 2 is slot index 1, shown as 1-A2.
    EXPECT_EQ (items[3].itemID, 2);
    EXPECT_EQ (items.back().text, "The next slot: 1-A2");

    // Five passes from 4-B8: the next slot is 4-B8 itself.
    processor->selectSlot (63);
    // Indices 62 and 63 are 4-B7 and 4-B8, the last two slots. Filling both makes a range that
    // reaches the end replace two.
    processor->setSlotPattern (62, patternFrom ("30"), "Open file");
    processor->setSlotPattern (63, patternFrom ("31"), "Open file");
    items = flatten (page->recordingSlotMenu (5));
    EXPECT_EQ (items.front().text, "Write the 5 patterns from:");
    // Finds a slot's own entry by ID. The shortcut at the end of the menu repeats the ID of an
    // ordinary entry, here 64, so it is passed over by its text. An unknown ID gives an empty
    // item, whose text matches nothing.
    const auto item = [&items] (int id)
    {
        for (const auto& i : items)
            if (i.itemID == id && ! i.text.startsWith ("The next"))
                return i;
        return juce::PopupMenu::Item();
    };
    // ID 62 is index 61. Five passes from there would need 61 to 65, but the last index is 63, so
    // three fit and two do not. ID 60 is index 59, and 59 to 63 holds exactly five.
    EXPECT_EQ (item (62).text, "4-B6 to 4-B8 (2 do not fit)  - replaces 2 in use");
    EXPECT_EQ (item (60).text, "4-B4 to 4-B8  - replaces 2 in use");
    // After index 63 there is no further slot, so the menu neither wraps round to 1-A1 nor offers
    // an ID of 65.
    EXPECT_TRUE (item (64).isTicked);
    EXPECT_EQ (items.back().text, "The next slot: 4-B8");
    EXPECT_EQ (items.back().itemID, 64);

    // Chosen from 4-B6: three passes written, two dropped.
    page->writeRecording (passes ({ "24", "25", "26", "27", "28" }), 61);
    EXPECT_EQ (textOf (processor->getSlotPattern (61)), "24");
    EXPECT_EQ (textOf (processor->getSlotPattern (63)), "26");
}

TEST_F (RecordingResults, DiscardingWritesNothing)
{
    Stage stage (*page);
    page->offerRecording (passes ({ "24" }));
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    EXPECT_EQ (dialogTitle(), "Recorded 1 pattern");
    EXPECT_TRUE (openDialog (*page)->message.getText().startsWith ("Write it into a memory slot you choose next, or save it as a file."));
    // Escape counts as discarding: it must close the dialog without going on to the slot menu.
    stage.pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) == nullptr; }));
    // Lets messages posted by the closing dialog run first; otherwise the menu check could pass
    // merely because it came too early.
    Stage::settle();
    EXPECT_FALSE (menuOpen());
    for (int slot = 0; slot < 64; ++slot)
        EXPECT_FALSE (processor->isSlotUsed (slot)) << slot;
}

TEST_F (RecordingResults, FilesNeverReplaceOneAnother)
{
    Stage stage (*page);
    const auto take = passes ({ "24 27", "24 29", "24 31" });
    // The same take is saved twice into one folder. The names give the time only to the minute, so
    // the second run meets names already taken and has to find others.
    for (int run = 0; run < 2; ++run)
    {
        page->writeRecordingFiles (take, folder);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return openDialog (*page) != nullptr; }));
        EXPECT_EQ (dialogTitle(), "Saved 3 files");
        EXPECT_EQ (openDialog (*page)->message.getText(), "In " + folder.getFullPathName() + ".");
        // The dialog is closed before the next run, so that the wait above sees the new dialog and
        // not this one.
        stage.pressReturn();
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return openDialog (*page) == nullptr; }));
    }

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.seq");
    ASSERT_EQ (files.size(), 6);
    // "Recorded <date> <time> 01.seq" to 03; the second run's names carry a
    // bracketed number.
    const std::regex named (R"(Recorded \d{4}-\d\d-\d\d \d{4} 0([1-3])( ?\(\d+\))?\.seq)");
    auto bracketed = 0;
    juce::StringArray numbers;
    for (const auto& f : files)
    {
        std::smatch m;
        const auto name = f.getFileName().toStdString();
        ASSERT_TRUE (std::regex_match (name, m, named)) << name;
        // The second group is the optional bracketed number, matched only in names that had to
        // give way: one for each of the three passes of the second run.
        bracketed += m[2].matched ? 1 : 0;
        numbers.add (m[1].str());
    }
    EXPECT_EQ (bracketed, 3);
    // A folder listing has no promised order, so the numbers are sorted before they are compared.
    numbers.sort (false);
    EXPECT_EQ (numbers, (juce::StringArray { "1", "1", "2", "2", "3", "3" }));

    // Each file reads back as its pass, from a SynthTribe device.
    juce::MemoryBlock data;
    ASSERT_TRUE (folder.getChildFile (files[0].getFileName()).loadFileAsData (data));
    const auto read = zarn::fileformat::readSeq ({ (const std::uint8_t*) data.getData(), (const std::uint8_t*) data.getData() + data.getSize() });
    // Has to stop the test on failure, since the next line dereferences the contents.
    ASSERT_TRUE (read.contents.has_value()) << read.error;
    EXPECT_EQ (read.contents->header.deviceAscii(), "TD-3-MO");
}

TEST_F (RecordingResults, TheTitleSaysHowManyWereSavedNeverZeroFiles)
{
    Stage stage (*page);
    auto take = passes ({ "24", "25", "26" });
    // The middle pass is the one that fails, so a count of 2 shows that the pass after it was
    // still written.
    take[1].stepCount = 0; // cannot be written

    page->writeRecordingFiles (take, folder);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    EXPECT_EQ (dialogTitle(), "Saved 2 of 3");
    EXPECT_TRUE (openDialog (*page)->message.getText().contains ("\n\nNot all were saved: Not encoded: Step count is 0"));
    stage.pressReturn();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) == nullptr; }));

    // A place nothing can be written into (a file where the folder should be).
    const auto locked = folder.getChildFile ("not a folder");
    // A plain file stands at the path given as the folder, so both passes fail. The title must
    // then be "Not saved" and not a count of zero.
    ASSERT_TRUE (locked.replaceWithText ("x"));
    page->writeRecordingFiles (passes ({ "24", "25" }), locked);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    EXPECT_EQ (dialogTitle(), "Not saved");
    EXPECT_TRUE (openDialog (*page)->message.getText().contains ("\n\nNot all were saved: could not write " + locked.getFullPathName()));
    Stage::saveScreenshot (*page, "pattern-page-not-saved");
}

} // namespace
