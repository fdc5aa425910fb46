// The strip's flyouts: one call-out box at a time over the window, the bank
// and pattern action lists with their texts, enabled states and reasons, an
// action key that closes the box and then runs, and the box closing when the
// application leaves the front.

#include "ControllerBench.h"
#include "ForeignFocus.h"
#include "StripBench.h"
#include "harness/Menus.h"
#include "ui/unit/ActionList.h"
#include "ui/unit/MidiPorts.h"

using kelvane::test::StripTest;
using zarn::uitest::chooserOnScreen;
using zarn::uitest::findIn;
using zarn::uitest::Stage;

namespace
{
// Fixture helpers for reading the open flyout. They look it up through the strip on each call,
// because a flyout is destroyed when it closes and another may take its place.
class FlyoutTest : public StripTest
{
protected:
    // Null when no flyout is open and also when the open one is the ports panel. The pointer is
    // good only until that flyout closes, so tests fetch it again after reopening.
    ActionList* list() { return dynamic_cast<ActionList*> (strip().flyoutContent.get()); }

    // Counts the call-out boxes among the window's direct children, including one the strip no
    // longer points to. That catches a box left behind, which looking at flyoutBox alone would
    // miss.
    int boxesOnWindow()
    {
        int n = 0;
        for (auto* child : window->getChildren())
            n += dynamic_cast<juce::CallOutBox*> (child) != nullptr ? 1 : 0;
        return n;
    }

    // Clicks the lamp and waits until the box is on screen, since existing is not enough to be
    // clicked. Use it only while that lamp's own flyout is closed; a click on an open one closes
    // it.
    bool opensOn (LampButton& lamp)
    {
        stage->click (lamp, { 20.0f, 10.0f });
        return Stage::runUntil ([this]
                                { return strip().flyoutBox != nullptr && strip().flyoutBox->isShowing(); });
    }

    /** Key text and help of every entry ("" key for a header). */
    juce::StringArray rows()
    {
        juce::StringArray out;
        auto* l = list();
        for (std::size_t i = 0; i < l->actions.size(); ++i)
        {
            auto* key = l->keys[(int) i];
            out.add ((key != nullptr ? key->getButtonText() + (key->isEnabled() ? "" : " (off)") : juce::String()) + " | " + l->helps[(int) i]->getText());
        }
        return out;
    }
};
} // namespace

TEST_F (FlyoutTest, BankEntriesSayWhyTheUnitCannotActAndLoadNeedsNoPorts)
{
    open (false);
    ASSERT_TRUE (opensOn (strip().bankLamp));
    auto* l = list();
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->getWidth(), 460);
    // Made up of 34 for the top, 7 keys of 38 and 3 headers of 32: 34 + 266 + 96 = 396.
    EXPECT_EQ (l->getHeight(), 396);
    EXPECT_EQ (l->title.getText(), "all 64 patterns");
    EXPECT_FALSE (l->note.isVisible());
    ASSERT_FALSE (l->separatorYs.empty());
    EXPECT_EQ (l->separatorYs.front(), 36);
    // Index 1 is the first key, as index 0 is the "Behringer TD-3-MO" header and has none.
    EXPECT_EQ (l->keys[1]->getBounds(), juce::Rectangle<int> (10, 67, 130, 26));

    const juce::String noPorts = "Choose the unit's MIDI ports first (midi).";
    // Only the three entries that need the unit are off, and each gives its reason in place of its
    // usual help. The TB-03 and Kelvane entries stay usable without ports.
    const juce::StringArray expected { juce::String (" | Behringer TD-3-MO"),
                                       "read all (off) | " + noPorts,
                                       "send all (off) | " + noPorts,
                                       "save backup... (off) | " + noPorts,
                                       " | Roland TB-03",
                                       "read all | Sections A and B of all four TB-03 groups (from its BACKUP folder) into the memory, each slot undoable. Section C stays on the TB-03.",
                                       "send all | Every used slot that differs into its sections A and B, after the BACKUP folder is copied. Asks once. Then press [TAP] on the TB-03.",
                                       " | Kelvane",
                                       "save memory... | All 64 slots as they are here, edits included, in one .klvn file with their scales. No unit needed.",
                                       "load backup... | A .klvn memory file, or a backup's all.syx, into the memory, each slot undoable. Nothing is sent to the unit." };
    // Joined into one text so that a failure shows the whole list and not just the first differing
    // entry.
    EXPECT_EQ (rows().joinIntoString ("\n"), expected.joinIntoString ("\n"));
    Stage::saveScreenshot (*strip().flyoutBox, "unit-flyout-bank-no-ports");

    // With the unit, during a read all: busy, and no loading either.
    open (true);
    // The delay on each reply keeps the read all running long enough for the flyout to be opened
    // and read while it is busy.
    unit->setReplyDelayMs (20);
    controller().readAll();
    ASSERT_TRUE (opensOn (strip().bankLamp));
    const auto busy = rows();
    EXPECT_EQ (busy[1], "read all (off) | Busy: wait for the current operation to finish.");
    EXPECT_EQ (busy[3], "save backup... (off) | Busy: wait for the current operation to finish.");
    EXPECT_TRUE (busy[9].startsWith ("load backup... (off) | "));
    Stage::saveScreenshot (*window, "unit-flyout-bank-in-window");
}

TEST_F (FlyoutTest, PatternEntriesNameTheSlotAndAnErrorShowsAsANote)
{
    open();
    ASSERT_TRUE (opensOn (strip().patternLamp));
    auto* l = list();
    EXPECT_EQ (l->title.getText(), "pattern  (slot 1-A1)");
    // 13 keys and 4 headers make the 17 rows checked below: 34 + 494 + 128 = 656.
    EXPECT_EQ (l->getHeight(), 34 + 13 * 38 + 4 * 32);
    const auto r = rows();
    ASSERT_EQ (r.size(), 17);
    EXPECT_EQ (r[1], "read 1-A1 | Group 1, pattern 1 from the unit into this slot. Undoable.");
    EXPECT_EQ (r[2], "send 1-A1 | This slot to the unit's group 1, pattern 1. Asks first; reads back to check.");
    EXPECT_EQ (r[3], "restore (off) | Only after a write that did not verify.");
    EXPECT_EQ (r[4], "save .syx... | Slot 1-A1 as a 123-byte dump. Unedited, byte for byte as it came in.");
    EXPECT_EQ (r[7], "open from TB-03... | One of the 96 patterns in the TB-03's BACKUP folder (the TB-03 drive) into slot 1-A1. Undoable. Nothing on the TB-03 changes.");
    EXPECT_EQ (r[13], " | MIDI files");
    EXPECT_EQ (r[16], "export all .mid... | Every used slot as a MIDI file in a folder you choose, and all of them in one file.");
    Stage::saveScreenshot (*strip().flyoutBox, "unit-flyout-pattern");

    Stage::runFor (250); // the box takes no dismissal in its first 200 ms
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().flyoutBox == nullptr; }));

    // Slot 63 is the last one: 63 / 16 = 3 and 63 % 16 = 15, so group 4, pattern 16, which the
    // short name writes as 4-B8.
    processor->selectSlot (63);
    // An error status also brings up a dialog over the window. It has to be answered and gone
    // before the lamp can be clicked.
    controller().showStatus ("Nothing read from group 4, pattern 16: no reply.", true);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return ! kelvane::test::dialogsOn (*window).empty(); }));
    juce::PopupMenu::dismissAllActiveMenus();
    for (auto* d : kelvane::test::dialogsOn (*window))
        d->answer (0);
    // The dialog may leave the window some time after it is answered, so the test waits for that
    // and does not click at once.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).empty(); }));
    ASSERT_TRUE (opensOn (strip().patternLamp));
    l = list();
    EXPECT_EQ (l->title.getText(), "pattern  (slot 4-B8)");
    EXPECT_TRUE (l->note.isVisible());
    EXPECT_EQ (l->note.getText(), "! Nothing read from group 4, pattern 16: no reply.");
    // The note adds 20 to the height and moves no entry to another index, so rows()[1] is still
    // the read key.
    EXPECT_EQ (l->getHeight(), 34 + 13 * 38 + 4 * 32 + 20);
    EXPECT_EQ (rows()[1], "read 4-B8 | Group 4, pattern 16 from the unit into this slot. Undoable.");
    Stage::saveScreenshot (*strip().flyoutBox, "unit-flyout-pattern-note");
}

TEST_F (FlyoutTest, OneFlyoutAtATimeAndEachLampClosesItsOwn)
{
    open();
    ASSERT_TRUE (opensOn (strip().patternLamp));
    // A SafePointer turns null when its component is deleted. Null below therefore proves that the
    // old box was destroyed, not just hidden or replaced in the strip.
    juce::Component::SafePointer<juce::CallOutBox> patternBox (strip().flyoutBox.get());

    stage->click (strip().bankLamp, { 20.0f, 10.0f });
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return list() != nullptr && list()->title.getText() == "all 64 patterns"; }));
    EXPECT_EQ (patternBox.getComponent(), nullptr);
    EXPECT_EQ (boxesOnWindow(), 1);

    // Lets the 200 ms in which a new box takes no dismissal run out; a click before that would not
    // close it.
    Stage::runFor (250);
    stage->click (strip().bankLamp, { 20.0f, 10.0f });
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().flyoutBox == nullptr; }));
    // The content and the box on the window may go later than flyoutBox turns null, so both are
    // waited for before their final state is checked.
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return strip().flyoutContent == nullptr && boxesOnWindow() == 0; }));
    EXPECT_EQ (strip().flyoutContent, nullptr);
    EXPECT_EQ (boxesOnWindow(), 0);
    // The timer that watches for the application leaving the front must stop with the flyout, as
    // it has nothing left to close.
    EXPECT_FALSE (strip().flyoutAppWatch.isTimerRunning());

    // Asked for by the page (twice): a fresh ports panel each time, one box.
    strip().showFlyout (UnitStrip::Flyout::midi);
    ASSERT_NE (dynamic_cast<MidiPorts*> (strip().flyoutContent.get()), nullptr);
    strip().showFlyout (UnitStrip::Flyout::midi);
    EXPECT_EQ (boxesOnWindow(), 1);
}

TEST_F (FlyoutTest, AnActionKeyClosesTheBoxAndThenRuns)
{
    open (false);
    int saves = 0, maps = 0;
    strip().onSaveMemory = [&saves]
    { ++saves; };
    // The check sits inside the callback because the order is the point: by the time the action
    // runs, the box must be deleted or at least hidden. Looking afterwards could not tell which
    // came first.
    strip().onShowMidiMap = [this, &maps]
    {
        // The flyout has gone from the screen first.
        EXPECT_TRUE (strip().flyoutBox == nullptr || ! strip().flyoutBox->isVisible());
        ++maps;
    };

    ASSERT_TRUE (opensOn (strip().bankLamp));
    // A click on a disabled key must neither start the read nor close the box, so the user can
    // still read the reason beside it.
    stage->click (*list()->keys[1]); // read all: off without ports
    Stage::settle();
    EXPECT_NE (strip().flyoutBox, nullptr);
    EXPECT_EQ (controller().op, DeviceController::Op::Idle);

    // Index 8 is "save memory...", counting the three headers. It needs no unit, so it works with
    // the ports unset.
    stage->click (*list()->keys[8]);
    ASSERT_TRUE (Stage::runUntil ([&saves]
                                  { return saves == 1; }));
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().flyoutBox == nullptr; }));

    // The ports panel is a different content type from the action lists, and its key has to follow
    // the same order of closing first and running second.
    strip().showFlyout (UnitStrip::Flyout::midi);
    auto* panel = dynamic_cast<MidiPorts*> (strip().flyoutContent.get());
    ASSERT_NE (panel, nullptr);
    Stage::settle();
    stage->click (panel->midiMapKey);
    ASSERT_TRUE (Stage::runUntil ([&maps]
                                  { return maps == 1; }));
}

TEST_F (FlyoutTest, LeavingTheApplicationClosesTheFlyout)
{
    open();
    ASSERT_TRUE (opensOn (strip().bankLamp));
    Stage::runFor (250); // still in front: it stays
    ASSERT_NE (strip().flyoutBox, nullptr);

    kelvane::test::focusAwayFromTheProgram();
    // Timing starts after the focus has moved, so the limit covers only how long the strip takes
    // to notice and close.
    const auto left = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().flyoutBox == nullptr; }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - left, zarn::sim::limitMs (700.0)); // polled every 200 ms
}

TEST_F (FlyoutTest, SaveBackupAsksForAFolderAndStartsARunOnlyIfTheUnitIsStillReady)
{
    open();
    kelvane::test::TempFolder chosen;
    const auto parent = DeviceController::defaultBackupParent();
    // Removed first, so that finding the folder later proves that asking for a backup created it.
    parent.deleteRecursively();

    // Picks the temporary folder in the chooser and confirms. It is used twice, with the unit
    // ready and with it busy. A failed ASSERT returns from this lambda only, not from the test
    // around it.
    const auto chooseFolder = [this, &chosen]
    {
        auto* box = chooserOnScreen();
        ASSERT_NE (box, nullptr);
        auto* browser = findIn<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (chosen.folder);
        // The confirm button is found by comparing its text with the browser's own action verb, so
        // the test does not depend on the wording.
        auto* ok = findIn<juce::TextButton> (*box, [browser] (juce::TextButton& b)
                                             { return b.getButtonText() == browser->getActionVerb(); });
        ASSERT_NE (ok, nullptr);
        stage->click (*ok);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return chooserOnScreen() == nullptr; }));
    };

    ASSERT_TRUE (opensOn (strip().bankLamp));
    stage->click (*list()->keys[3]); // save backup...
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return chooserOnScreen() != nullptr; }));
    EXPECT_TRUE (parent.isDirectory()); // made for the chooser to start in
    EXPECT_EQ (findIn<juce::FileBrowserComponent> (*chooserOnScreen())->getRoot(), parent);
    chooseFolder();
    // The backup is already running once the chooser has closed; its result is checked only after
    // the controller is idle again.
    EXPECT_EQ (controller().op, DeviceController::Op::Backup);
    ASSERT_TRUE (runToIdle (20000));
    const auto made = chosen.folder.findChildFiles (juce::File::findDirectories, false, "backup_*");
    ASSERT_EQ (made.size(), 1);
    EXPECT_TRUE (made[0].getChildFile ("all.syx").existsAsFile());

    // The unit busy by the time the folder is chosen: nothing starts.
    strip().chooseBackupFolder();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return chooserOnScreen() != nullptr; }));
    // The held answer must be queued before the read starts, so that this read is the one left
    // waiting.
    unit->then (zarn::sim::SimulatedTd3::Answer::held());
    processor->unitConnection.setTiming ({ (int) zarn::sim::limitMs (10000.0) }); // the read waits for as long as it takes
    controller().readCurrent();
    chooseFolder();
    EXPECT_EQ (controller().op, DeviceController::Op::ReadOne);
    // Still the single folder from the first run, so the refused backup left nothing behind in the
    // chosen folder.
    EXPECT_EQ (chosen.folder.findChildFiles (juce::File::findDirectories, false, "backup_*").size(), 1);
    // Lets the held read finish, so the test ends with the controller idle and shows that the
    // refused backup did not disturb it.
    unit->releaseHeld();
    ASSERT_TRUE (runToIdle());
}
