// The unit strip under real input, against a simulated TD-3-MO: its keys and
// lamps, the Alt load mode, the target menu and confirm question of a send,
// the progress of a read all, the error dialog and the layout.

#include "StripBench.h"
#include "core/PatternText.h"
#include "core/protocol/Td3Dump.h"

using kelvane::test::patternFrom;
using kelvane::test::StripTest;
using kelvane::test::StripWindow;
using zarn::uitest::Stage;
using Op = DeviceController::Op;

namespace
{
// Seven entries for a length of 7. The fifth one, the "." at index 4, is the rest that the refresh
// test clears to make the slot count as edited.
const auto riff = patternFrom ("24 25a - 27s . 30 31", 7);

zarn::domain::Pattern decoded (const std::vector<std::uint8_t>& dump)
{
    // The decoded result is dereferenced without a check, so the bytes must be a dump that
    // decodes, such as those the simulated unit returns for a slot.
    return zarn::protocol::decodePatternDump (dump).decoded->pattern;
}

void putPattern (KelvaneAudioProcessor& p, int slot, const zarn::domain::Pattern& pattern)
{
    // This fills the program's own memory. What the unit holds is set through
    // unit->setSlotPattern, and the tests rely on the two being different.
    p.setSlotPattern (slot, pattern, "test");
}
} // namespace

TEST_F (StripTest, KeysFollowTheUnitsPortsAndAltTurnsEveryKeyIntoLoad)
{
    // Without a unit no TD-3-MO ports exist, so every key that needs them is off. The TB-03 keys
    // do not depend on those ports and stay on.
    open (false);
    auto& s = strip();
    EXPECT_FALSE (s.td3PatternKey.isEnabled());
    EXPECT_FALSE (s.td3BankKey.isEnabled());
    EXPECT_FALSE (s.readKey.isEnabled());
    EXPECT_TRUE (s.tb03PatternKey.isEnabled());
    EXPECT_TRUE (s.tb03BankKey.isEnabled());
    EXPECT_FALSE (s.midiLamp.getToggleState());
    EXPECT_EQ (s.midiLamp.getTooltip(), "The TD-3-MO's MIDI ports are not both chosen. Click to choose them.");
    EXPECT_EQ (s.statusLine(), "Choose the TD-3-MO's MIDI in and out (midi).");
    Stage::saveScreenshot (s, "unit-strip-no-ports");

    // Opening again destroys the first window together with its strip, so s must not be used from
    // here on; t refers to the new one.
    open (true);
    auto& t = strip();
    EXPECT_TRUE (t.td3PatternKey.isEnabled());
    EXPECT_TRUE (t.td3BankKey.isEnabled());
    EXPECT_TRUE (t.midiLamp.getToggleState());
    EXPECT_EQ (t.midiLamp.getTooltip(), "MIDI in: TD-3-MO, out: TD-3-MO. Click to change.");
    EXPECT_EQ (t.td3Caption.getText(), "Send to TD-3/MO");
    EXPECT_EQ (t.tb03Caption.getText(), "Send to TB-03");
    EXPECT_EQ (t.td3PatternKey.getTooltip(),
               "Send slot 1-A1 to the TD-3/MO (as pattern > send): it shows what changes and asks first. Hold Alt to load instead, or right-click and choose the load.");
    Stage::saveScreenshot (t, "unit-strip");

    // Alt held while the pointer rests over a key: the next poll (50 ms)
    // turns the column into load keys; letting go turns it back.
    stage->moveTo (t.td3PatternKey, { 20.0f, 10.0f });
    // The key is not clicked here as clickWithAlt would do, because the captions and tooltips have
    // to be read while Alt is still down.
    stage->holdKeys (juce::ModifierKeys::altModifier);
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Stage::runUntil ([&t]
                                  { return t.loadMode; }));
    // The bound leaves room for several polls, and limitMs lets it grow on a busy machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pressed, zarn::sim::limitMs (300.0)); // polled every 50 ms
    EXPECT_EQ (t.td3Caption.getText(), "Load from TD-3/MO");
    EXPECT_EQ (t.tb03Caption.getText(), "Load from TB-03");
    EXPECT_EQ (t.td3PatternKey.getTooltip(), "Read slot 1-A1 from the TD-3/MO (as pattern > read). Let go of Alt to send (without Alt, right-click and choose the load).");
    EXPECT_EQ (t.tb03PatternKey.getTooltip(), "Open one of the TB-03's patterns into slot 1-A1 (as pattern > open from TB-03). Let go of Alt to send (without Alt, right-click and choose the load).");
    EXPECT_EQ (t.td3PatternKey.getButtonText(), "Pattern");
    Stage::saveScreenshot (t, "unit-strip-alt");

    stage->releaseKeys();
    // Letting go is noticed by polling too, so the caption may be checked only after this wait.
    ASSERT_TRUE (Stage::runUntil ([&t]
                                  { return ! t.loadMode; }));
    EXPECT_EQ (t.td3Caption.getText(), "Send to TD-3/MO");
}

// The expected numbers build on each other from the left: lamps 86 wide, divider at 86 + 8 = 94,
// keys from 94 + 10 = 104, two keys of 84 with a gap of 4 up to 276, divider at 276 + 8 = 284,
// grid from 284 + 10 = 294. The grid takes what is left, 796 - 294 = 502.
TEST_F (StripTest, LaysOutLampsKeysAndGridFromTheLeft)
{
    open();
    auto& s = strip();
    s.setSize (796, 82);
    EXPECT_EQ (s.patternLamp.getBounds(), juce::Rectangle<int> (0, 0, 86, 24));
    EXPECT_EQ (s.bankLamp.getBounds(), juce::Rectangle<int> (0, 28, 86, 24));
    EXPECT_EQ (s.midiLamp.getBounds(), juce::Rectangle<int> (0, 56, 86, 24));
    EXPECT_EQ (s.lampDividerX, 94);
    EXPECT_EQ (s.keysLeft, 104);
    EXPECT_EQ (s.keysRight, 276);
    EXPECT_EQ (s.gridDividerX, 284);
    EXPECT_EQ (s.td3Caption.getBounds(), juce::Rectangle<int> (104, 2, 172, 16));
    EXPECT_EQ (s.td3PatternKey.getBounds(), juce::Rectangle<int> (104, 18, 84, 20));
    EXPECT_EQ (s.td3BankKey.getBounds(), juce::Rectangle<int> (192, 18, 84, 20));
    EXPECT_EQ (s.tb03Caption.getBounds(), juce::Rectangle<int> (104, 45, 172, 16));
    // The lower key row is 19 high where the upper one is 20: it ends at 61 + 19 = 80, level with
    // the lowest lamp at 56 + 24 = 80.
    EXPECT_EQ (s.tb03BankKey.getBounds(), juce::Rectangle<int> (192, 61, 84, 19));
    EXPECT_EQ (s.grid.getBounds(), juce::Rectangle<int> (294, 0, 502, 82));

    // Too narrow for everything: the lamps keep their 86, the keys shrink to the 200 - 104 = 96
    // that remain, and the grid ends at a width of 0 instead of a negative one.
    s.setSize (200, 82);
    EXPECT_EQ (s.patternLamp.getWidth(), 86);
    EXPECT_EQ (s.keysRight - s.keysLeft, 96);
    EXPECT_EQ (s.grid.getWidth(), 0);
}

TEST_F (StripTest, SendAsksForTheTargetSlotThenConfirmsAndWritesThere)
{
    open();
    putPattern (*processor, 0, riff);
    auto& s = strip();

    // The menu for slot 0: the same place first, group 1 ticked, and inside
    // it the slot itself, ticked.
    const auto menu = UnitStrip::buildTargetMenu (0);
    {
        // The iterator walks the top level in order, so this pins the heading as the first item
        // and the same place as the second.
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "Write slot 1-A1 to the TD-3-MO, replacing:");
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "1-A1 (same place)");
        EXPECT_EQ (it.getItem().itemID, 1);
    }
    const auto* group1 = kelvane::test::itemOf (menu, "Group 1");
    ASSERT_NE (group1, nullptr);
    EXPECT_TRUE (group1->isTicked);
    EXPECT_FALSE (kelvane::test::itemOf (menu, "Group 2")->isTicked);
    // This text has two spaces before the bracket, while the entry at the top level has one.
    const auto* same = kelvane::test::itemOf (*group1->subMenu, "1-A1  (same place)");
    ASSERT_NE (same, nullptr);
    EXPECT_TRUE (same->isTicked);
    // Rows count from 0 and are used by chooseInMenu as child indices of the menu window, so nine
    // rows come before this one.
    EXPECT_EQ (kelvane::test::rowOf (*group1->subMenu, "B"), 9);

    // Escape hands nothing to the controller.
    const auto statusBefore = controller().status;
    stage->click (s.td3PatternKey);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    Stage::saveScreenshot (*kelvane::test::menuWindows().front(), "unit-strip-target-menu");
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().empty(); }));
    // Gives anything the click might have started the time to show itself; without it the checks
    // that nothing happened could pass too early.
    Stage::settle();
    EXPECT_EQ (controller().op, Op::Idle);
    EXPECT_EQ (controller().status, statusBefore);
    EXPECT_TRUE (kelvane::test::dialogsOn (*window).empty());

    // Group 2, 2-B8: the write goes to unit slot 31 after the question.
    stage->click (s.td3PatternKey);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    // The row is looked up in the menu built above and clicked in the window on screen. That works
    // because both are made for slot 0 and so have the same rows.
    chooseInMenu (menu, "Group 2");
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 2; }));
    // chooseInMenu clicks in the last menu window, so the submenu must be open by now; with one
    // window the row would be clicked in the outer menu. 2-B8 is slot 16 + 8 + 7 = 31, counted
    // from 0.
    chooseInMenu (*kelvane::test::itemOf (UnitStrip::buildTargetMenu (0), "Group 2")->subMenu, "2-B8");

    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).size() == 1; },
                                  5000));
    auto* dialog = kelvane::test::dialogsOn (*window).front();
    EXPECT_EQ (dialog->title, "Write to the TD-3-MO?");
    // The keys are indexed next, so a wrong count has to stop the test here.
    ASSERT_EQ (dialog->keys.size(), 2);
    EXPECT_EQ (dialog->keys[0]->getButtonText(), "Write");
    EXPECT_EQ (dialog->keys[1]->getButtonText(), "Cancel");
    // The operation counts as running while its question is open, so the key is off before
    // anything has been written.
    EXPECT_FALSE (s.td3PatternKey.isEnabled()); // a write runs
    EXPECT_FALSE (s.bankLamp.getToggleState());
    EXPECT_TRUE (s.statusLine().startsWith ("Writing...   "));
    Stage::saveScreenshot (*window, "unit-strip-confirm");

    stage->click (*dialog->keys[0]);
    ASSERT_TRUE (runToIdle());
    // The check reads the unit's own bytes, not the controller's report. The riff came from slot
    // 0, so finding it in slot 31 shows that the chosen target was used.
    EXPECT_EQ (decoded (unit->slot (31)).steps, riff.steps);
    EXPECT_FALSE (controller().statusIsError) << controller().status;
    EXPECT_TRUE (s.td3PatternKey.isEnabled());
}

TEST_F (StripTest, AltKeysReadTheSlotAndTheBankWithProgress)
{
    open();
    unit->setSlotPattern (0, riff);
    unit->setSlotPattern (40, riff);
    // The delay stretches the read all, so that the test can look at the strip while it is still
    // under way.
    unit->setReplyDelayMs (4);
    auto& s = strip();

    clickWithAlt (s.td3PatternKey);
    ASSERT_TRUE (runToIdle());
    EXPECT_EQ (processor->getSlotPattern (0).steps, riff.steps);
    // Origin 1 marks a slot that came from the unit.
    EXPECT_EQ (s.grid.cells[0].origin, 1);
    EXPECT_FALSE (s.grid.cells[0].edited);

    // Read all: the status line leads with the count of the request under
    // way, and the bank lamp is lit while it runs.
    clickWithAlt (s.td3BankKey);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  {
                                      // The run is fetched anew at each look, since there may be
                                      // none yet just after the click.
                                      const auto* run = controller().backupRun.get();
                                      return run != nullptr && run->backedUp + run->failed >= 9; }));
    const auto* run = controller().backupRun.get();
    // Slots done, whether backed up or failed, plus the one under way: 9 done gives "10 of 64".
    // The limit of 63 keeps the count at 64 once all are done, where it would otherwise say 65.
    const auto n = juce::jmin (run->backedUp + run->failed, 63) + 1;
    // Nothing waits between taking the count and this check; a wait here would let the run move on
    // and the two would no longer match.
    EXPECT_EQ (s.statusLine(), "Read all: " + juce::String (n) + " of 64   " + controller().status);
    EXPECT_TRUE (s.bankLamp.getToggleState());
    EXPECT_FALSE (s.td3BankKey.isEnabled());
    EXPECT_TRUE (s.grid.unitText.startsWith ("Read all: "));

    // At the end it asks before the memory changes (slot 40 would).
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).size() == 1; },
                                  10000));
    auto* dialog = kelvane::test::dialogsOn (*window).front();
    EXPECT_EQ (dialog->keys[0]->getButtonText(), "Load");
    stage->click (*dialog->keys[0]);
    ASSERT_TRUE (runToIdle());
    // The lamp may follow the controller a moment later, so it is waited for even though the
    // operation has ended.
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return ! s.bankLamp.getToggleState(); }));
    EXPECT_EQ (processor->getSlotPattern (40).steps, riff.steps);
}

TEST_F (StripTest, ARouteThatDeliversEveryMessageTwiceIsNamedOnceInTheStatusLine)
{
    // Every reply comes again 20 ms later, as over a patchbay that routes
    // the unit both directly and through a bridge.
    open();
    unit->copyFor = [] (const std::vector<std::uint8_t>&)
    { return zarn::sim::SimulatedTd3::Copy { zarn::sim::SimulatedTd3::Copy::When::after, 20 }; };
    auto& s = strip();
    const auto readTheSlot = [&]
    {
        clickWithAlt (s.td3PatternKey);
        // A failed ASSERT leaves only this lambda; the test body then goes on with its next check.
        ASSERT_TRUE (runToIdle());
    };
    const juce::String news = "This MIDI route delivers each message twice: transfers wait for the copies.";

    readTheSlot();
    // The copy comes 20 ms after the reply, so the read may be over before the link has seen it.
    // The dialog is therefore waited for as well.
    ASSERT_TRUE (Stage::runUntil ([this] { return processor->unitConnection.copiesSeen(); }));
    ASSERT_TRUE (Stage::runUntil ([this] { return kelvane::test::dialogsOn (*window).size() == 1; }));
    auto* dialog = kelvane::test::dialogsOn (*window).front();
    EXPECT_EQ (dialog->title, "The TD-3-MO");
    EXPECT_EQ (dialog->message.getText(), news);
    EXPECT_TRUE (s.statusLine().startsWith ("Read group 1, pattern 1 from the unit.")) << s.statusLine();
    // The news is added after the result of the read, which stays at the front of the line.
    EXPECT_TRUE (s.statusLine().endsWith (" " + news)) << s.statusLine();
    EXPECT_EQ (s.grid.unitText, s.statusLine());
    EXPECT_FALSE (controller().statusIsError);
    Stage::saveScreenshot (*window, "unit-strip-route-doubles");
    stage->click (*dialog->keys[0]);
    // The dialog has to be gone before the second read, or the later check for no dialog would
    // find this one.
    ASSERT_TRUE (Stage::runUntil ([this] { return kelvane::test::dialogsOn (*window).empty(); }));

    // Said once: the next read says only what it did, slot and all.
    readTheSlot();
    EXPECT_TRUE (s.statusLine().startsWith ("Read group 1, pattern 1 from the unit.")) << s.statusLine();
    // The unit still doubles its replies at this point, so the silence comes from the news having
    // been told, not from a route that has become quiet.
    EXPECT_FALSE (s.statusLine().contains ("twice"));
    Stage::settle();
    EXPECT_TRUE (kelvane::test::dialogsOn (*window).empty());
    unit->copyFor = nullptr;
}

TEST_F (StripTest, ARouteFoundDuringASendAllIsToldThroughItsQuestionToItsLastLine)
{
    // The copies show during the send all's automatic backup: the news goes
    // with the question's line and the last line, and its dialog comes only
    // once the send all has ended, not over its question.
    open();
    unit->copyFor = [] (const std::vector<std::uint8_t>&)
    { return zarn::sim::SimulatedTd3::Copy { zarn::sim::SimulatedTd3::Copy::When::after, 20 }; };
    // Three slots get patterns that differ in first note and length: 24, 25 and 26 with lengths 4,
    // 5 and 6. They are the 3 that the question and the last line count.
    for (int slot = 0; slot < 3; ++slot)
        putPattern (*processor, slot, patternFrom (std::to_string (24 + slot) + " 30a - 31s", 4 + slot));
    auto& s = strip();
    const juce::String news = "This MIDI route delivers each message twice: transfers wait for the copies.";

    stage->click (s.td3BankKey);
    ASSERT_TRUE (Stage::runUntil ([this] { return kelvane::test::dialogsOn (*window).size() == 1; }, 20000));
    auto* question = kelvane::test::dialogsOn (*window).front();
    EXPECT_EQ (question->title, "Send all to the TD-3-MO?");
    // The link must know of the copies already while the question is open. Only then does the
    // missing second dialog below show that the news is held back, and not merely that it is still
    // to come.
    ASSERT_TRUE (processor->unitConnection.copiesSeen());
    EXPECT_TRUE (s.statusLine().startsWith ("Send all: 3 slot(s) differ. Waiting for you to confirm...")) << s.statusLine();
    EXPECT_TRUE (s.statusLine().endsWith (" " + news)) << s.statusLine();
    Stage::settle();
    EXPECT_EQ (kelvane::test::dialogsOn (*window).size(), 1u) << "no dialog over the question";

    stage->click (*question->keys[0]);
    // Waiting for the final status as well as for Idle keeps a moment without an operation before
    // the end from passing as the end.
    ASSERT_TRUE (Stage::runUntil ([this] { return controller().op == Op::Idle && ! controller().isAsking()
                                                  && controller().status.startsWith ("Send all complete"); },
                                  30000));
    EXPECT_TRUE (s.statusLine().startsWith ("Send all complete: 3 of 3 written and verified.")) << s.statusLine();
    EXPECT_TRUE (s.statusLine().endsWith (" " + news)) << s.statusLine();
    ASSERT_TRUE (Stage::runUntil ([this] { return kelvane::test::dialogsOn (*window).size() == 1; }));
    auto* told = kelvane::test::dialogsOn (*window).front();
    EXPECT_EQ (told->title, "The TD-3-MO");
    EXPECT_EQ (told->message.getText(), news);
    stage->click (*told->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([this] { return kelvane::test::dialogsOn (*window).empty(); }));
    unit->copyFor = nullptr;
}

TEST_F (StripTest, AnErrorThatEndsAnOperationIsShownOnceInADialog)
{
    open();
    auto& s = strip();
    // The read gets no reply and ends in the time-out, which open() has set to about 300 ms to
    // keep the test short.
    unit->then (zarn::sim::SimulatedTd3::Answer::silent());
    clickWithAlt (s.td3PatternKey);
    ASSERT_TRUE (runToIdle());
    ASSERT_TRUE (controller().statusIsError);

    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return ! kelvane::test::dialogsOn (*window).empty(); }));
    auto dialogs = kelvane::test::dialogsOn (*window);
    // Exactly one is required before the first is used: the error must not open a second dialog.
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->title, "The TD-3-MO");
    EXPECT_EQ (dialogs[0]->message.getText(), s.statusLine());
    // The grid marks an error with "! " in front; the status line and the dialog carry the plain
    // text.
    EXPECT_EQ (s.grid.unitText, "! " + s.statusLine());
    EXPECT_EQ (s.patternLamp.getTooltip(), s.patternHelp + "\n\nLast: " + s.statusLine());
    Stage::saveScreenshot (*window, "unit-strip-error-dialog");

    // Another update with the error unchanged must not open the dialog again.
    s.updateButtons();
    EXPECT_EQ (kelvane::test::dialogsOn (*window).size(), 1u);
    stage->click (*dialogs[0]->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).empty(); }));

    // The same error again shows nothing; after a status without error it
    // is shown again.
    const auto error = controller().status;
    controller().showStatus (error, true);
    Stage::settle();
    EXPECT_TRUE (kelvane::test::dialogsOn (*window).empty());
    controller().showStatus ("Ready.", false);
    // The strip has to notice the status without error before the same error returns. Without this
    // wait it might see only the same text as before and show nothing.
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return s.patternLamp.getTooltip() == s.patternHelp + "\n\nLast: Ready."; }));
    controller().showStatus (error, true);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).size() == 1; }));
}

TEST_F (StripTest, AnErrorFoundWhileBuildingIsShownOnceTheStripIsInTheWindow)
{
    // Built by hand instead of through open(), because the missing port must be in the session
    // before a strip is constructed: the error arises during that construction.
    processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    {
        // The lock is held only while the two fields are written and is released before the strip
        // is built.
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.midiInputIdentifier = "gone";
        processor->session.midiInputName = "Old TD-3-MO";
    }

    // Built away from any window: no dialog, and it keeps looking.
    auto loose = std::make_unique<UnitStrip> (*processor);
    EXPECT_TRUE (loose->controller.statusIsError);
    // An empty lastShownError means that the error has not been shown yet, so it is still due once
    // the strip is in a window.
    EXPECT_TRUE (loose->lastShownError.isEmpty());
    // At one poll every 50 ms this gives the strip about five chances to show the error wrongly.
    Stage::runFor (250);
    EXPECT_TRUE (loose->lastShownError.isEmpty());
    // The loose strip goes first, so that the dialog below can come only from the strip in the
    // window.
    loose.reset();

    // The window builds a strip of its own, whose controller meets the same missing port again.
    // Using the fixture's members lets TearDown close everything as after open().
    window = std::make_unique<StripWindow> (*processor);
    stage = std::make_unique<Stage> (*window, juce::Point<int> { 20, 20 });
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return kelvane::test::dialogsOn (*window).size() == 1; }));
    EXPECT_EQ (kelvane::test::dialogsOn (*window).front()->message.getText(),
               "Saved MIDI input \"Old TD-3-MO\" is not connected. Plug the unit in and press rescan, or choose another port.");
    Stage::runFor (250);
    EXPECT_EQ (kelvane::test::dialogsOn (*window).size(), 1u);
}

TEST_F (StripTest, Tb03KeysCallThePagesCallbacksBySendOrLoad)
{
    open();
    auto& s = strip();
    stage->click (s.tb03PatternKey); // no callbacks set: nothing happens
    stage->click (s.tb03BankKey);

    juce::StringArray calls;
    s.onSaveToTb03 = [&calls]
    { calls.add ("save to"); };
    s.onOpenFromTb03 = [&calls]
    { calls.add ("open from"); };
    s.onSendAllTb03 = [&calls]
    { calls.add ("send all"); };
    s.onReadAllTb03 = [&calls]
    { calls.add ("read all"); };

    // The same two keys are clicked without Alt and then with it, so each key has to pick a
    // different callback by mode.
    stage->click (s.tb03PatternKey);
    stage->click (s.tb03BankKey);
    // Alt stays down over both clicks; clickWithAlt would let go after the first.
    stage->holdKeys (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (Stage::runUntil ([&s]
                                  { return s.loadMode; }));
    stage->click (s.tb03PatternKey);
    stage->click (s.tb03BankKey);
    stage->releaseKeys();
    // One joined text checks the order and the number of calls together; a call too many or a send
    // in load mode would change it.
    EXPECT_EQ (calls.joinIntoString (", "), "save to, send all, open from, read all");
}

TEST_F (StripTest, RefreshFollowsTheCurrentSlotAndWhereEachSlotCameFrom)
{
    open();
    unit->setSlotPattern (0, riff);
    auto& s = strip();
    EXPECT_EQ (s.readKey.getButtonText(), "read 1-A1");

    // Slot 26 is 16 + 8 + 2: group 2, row B, third pattern, hence 2-B3. Within its group it is
    // pattern 26 - 16 + 1 = 11, as the tooltip below counts it.
    processor->selectSlot (26);
    // The strip is refreshed by the window's change callback, which may run only after selectSlot
    // has returned. Once the read key shows the new slot, the other texts are checked without a
    // further wait.
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return s.readKey.getButtonText() == "read 2-B3"; }));
    EXPECT_EQ (s.sendKey.getButtonText(), "send 2-B3");
    EXPECT_EQ (s.readKey.getTooltip(), "Read group 2, pattern 11 from the unit into this slot. Undoable. Nothing on the unit changes.");
    EXPECT_TRUE (s.td3PatternKey.getTooltip().startsWith ("Send slot 2-B3 to the TD-3/MO"));
    EXPECT_TRUE (s.grid.cells[26].current);
    EXPECT_FALSE (s.grid.cells[0].current);

    // Read from the unit: origin unit, not edited; one step changed: edited.
    processor->selectSlot (0);
    // Called on the controller directly, since this test is about what the grid shows after a read
    // and not about the key.
    controller().readCurrent();
    ASSERT_TRUE (runToIdle());
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return s.grid.cells[0].origin == 1 && s.grid.cells[0].hasNotes; }));
    EXPECT_FALSE (s.grid.cells[0].edited);
    auto changed = processor->getPattern();
    // Step 4 is the riff's rest, so clearing the flag is a real change; on a step that is not a
    // rest the pattern would stay equal and never count as edited.
    changed.steps[4].rest = false;
    processor->applyEdit (changed, "edit");
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return s.grid.cells[0].edited; }));

    // No recorded source, but the unit is known to hold the same pattern.
    processor->restoreSlotSource (0, std::nullopt);
    // The undo brings the riff back while the slot has no recorded source, so the origin checked
    // below can come only from comparing the pattern with what the unit is known to hold.
    processor->undo();
    EXPECT_TRUE (Stage::runUntil ([&s]
                                  { return ! s.grid.cells[0].edited; }));
    EXPECT_EQ (s.grid.cells[0].origin, 1);
}
