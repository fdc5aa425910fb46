// The page's clear, reset, reset-part and unlock commands: what each leaves
// in the current slot, its undo label, that one undo brings everything back,
// and that a command with nothing to do records nothing. The unlock of every
// slot is answered in its dialog with real clicks.

#include "PageFixture.h"

#include "core/PatternText.h"

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::EditExtras;
using zarn::domain::Pattern;
using zarn::uitest::OpenPageTest;
using zarn::uitest::Stage;
using Part = PatternEditor::Part;
using Unlock = PatternEditor::Unlock;

namespace
{
// Adds a prepared slot to the open page. A test that needs it calls setUpSlot itself; afterwards
// the history has "Set up" on top of "Paint notes", and the two start members hold what one undo
// must bring back.
class PageCommands : public OpenPageTest
{
protected:
    /** A 12-step triplet pattern with accents (step 1's locked), step 5
        locked whole, step 3 muted and a band stored on step 1. */
    void setUpSlot()
    {
        processor->applyEdit (patternFrom ("24a - 36a . 31as 29a", 12), "Paint notes");
        // Read back after the first edit so that the second keeps its notes and adds only the
        // triplet and the extras.
        auto p = processor->getPattern();
        p.triplet = true;
        // Steps count from 0 here: bit 0 is step 1, index 4 is step 5 and bit 2 is step 3.
        EditExtras e;
        e.octaves[0] = 2;
        e.locks.accent = 1u << 0;
        e.locks.lockStep (4, true);
        e.mutes = 1u << 2;
        processor->applyEdit (p, e, "Set up");
        Stage::settle(); // the page settles the bands of sounding steps
        // Taken only after the page has settled. A copy from before could lack the bands the page
        // fills in, and the comparisons after an undo would then fail.
        startPattern = processor->getPattern();
        startExtras = processor->currentExtras();
    }

    Pattern startPattern;
    EditExtras startExtras;
};

// One row of the table: the command, the undo label it must leave and a check of the slot
// afterwards.
struct CommandCase
{
    const char* name;
    std::function<void (PatternEditor&)> run;
    const char* label;
    // Gets the pattern and extras after the command, and the extras from before it, so a check can
    // also state what the command must leave alone.
    std::function<void (const Pattern&, const EditExtras&, const EditExtras& before)> check;
};

// Judges by what played returns, not by the stored notes, and stops at the first entry that is no
// rest. With no entries at all it answers true.
const auto allRests = [] (const Pattern& p)
{
    for (const auto& r : played (p))
        if (r.kind != zarn::domain::Played::rest)
            return false;
    return true;
};

// The expectations sit inside the lambdas, so nothing is checked until the test calls a row's
// check. Every row starts from the slot setUpSlot makes.
const std::vector<CommandCase> commandCases {
    { "clear", [] (PatternEditor& e)
      { e.clear(); },
      "Clear",
      [] (const Pattern& p, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_TRUE (allRests (p));
          // Clear empties the steps, locks and mutes but keeps the shape of the pattern: its
          // length, its triplet and its bands.
          EXPECT_EQ (p.stepCount, 12);
          EXPECT_TRUE (p.triplet);
          EXPECT_EQ (x.octaves, before.octaves);
          EXPECT_EQ (x.locks, zarn::domain::StepLocks {});
          EXPECT_EQ (x.mutes, 0);
      } },
    { "reset", [] (PatternEditor& e)
      { e.resetAll(); },
      "Reset",
      [] (const Pattern& p, const EditExtras& x, const EditExtras&)
      {
          EXPECT_TRUE (allRests (p));
          // Reset gives up the shape too: back to 16 steps without triplet, and extras as if newly
          // made.
          EXPECT_EQ (p.stepCount, 16);
          EXPECT_FALSE (p.triplet);
          EXPECT_EQ (x, EditExtras {});
      } },
    { "reset notes", [] (PatternEditor& e)
      { e.resetPart (Part::notes); },
      "Reset notes",
      [] (const Pattern& p, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_TRUE (allRests (p));
          // The locks do not hold the notes back, and they stay in place themselves, as do mutes
          // and bands.
          EXPECT_EQ (x, before);
      } },
    { "reset accents", [] (PatternEditor& e)
      { e.resetPart (Part::accents); },
      "Reset accents",
      [] (const Pattern& p, const EditExtras&, const EditExtras&)
      { EXPECT_EQ (textOf (p), "24a - 36 . 31as 29"); } },
    { "reset mutes", [] (PatternEditor& e)
      { e.resetPart (Part::mutes); },
      "Unmute all steps",
      [] (const Pattern&, const EditExtras& x, const EditExtras&)
      { EXPECT_EQ (x.mutes, 0); } },
    { "reset octaves", [] (PatternEditor& e)
      { e.resetPart (Part::octaves); },
      "Octaves to the home row",
      [] (const Pattern& p, const EditExtras& x, const EditExtras&)
      {
          // The 36 drops by 12 to 24. The other notes, 24, 31 and 29, already lie in that octave
          // from 24 to 35 and stay.
          EXPECT_EQ (textOf (p), "24a - 24a . 31as 29a");
          for (auto band : x.octaves)
              EXPECT_EQ (band, 2);
      } },
    { "reset locks", [] (PatternEditor& e)
      { e.resetPart (Part::locks); },
      "Reset locks",
      [] (const Pattern&, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_EQ (x.locks, zarn::domain::StepLocks {});
          EXPECT_EQ (x.mutes, before.mutes);
      } },
    { "reset step count", [] (PatternEditor& e)
      { e.resetPart (Part::stepCountAndTriplet); },
      "Reset step count and triplet",
      [] (const Pattern& p, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_EQ (p.stepCount, 16);
          EXPECT_FALSE (p.triplet);
          // The extras hold no step count or triplet, so they must come through unchanged.
          EXPECT_EQ (x, before);
      } },
    { "unlock notes", [] (PatternEditor& e)
      { e.unlock (Unlock::notes); },
      "Unlock notes",
      [] (const Pattern&, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_EQ (x.locks.note, 0);
          // Compared with the mask from before, so taking away note locks must not touch any
          // accent lock.
          EXPECT_EQ (x.locks.accent, before.locks.accent);
      } },
    { "unlock whole steps", [] (PatternEditor& e)
      { e.unlock (Unlock::wholeSteps); },
      "Unlock whole steps",
      [] (const Pattern&, const EditExtras& x, const EditExtras&)
      {
          // Step 1 was locked for its accent only: that lock stays.
          EXPECT_EQ (x.locks, (zarn::domain::StepLocks { 0, 1, 0, 0, 0 }));
      } },
    { "unlock mutes", [] (PatternEditor& e)
      { e.unlock (Unlock::mutes); },
      "Unmute all steps",
      [] (const Pattern&, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_EQ (x.mutes, 0);
          // Locks and mutes are kept apart: unmuting must leave every lock in place.
          EXPECT_EQ (x.locks, before.locks);
      } },
    { "unlock everything", [] (PatternEditor& e)
      { e.unlock (Unlock::everything); },
      "Unlock and unmute everything",
      [] (const Pattern&, const EditExtras& x, const EditExtras& before)
      {
          EXPECT_EQ (x.locks, zarn::domain::StepLocks {});
          EXPECT_EQ (x.mutes, 0);
          // Everything means locks and mutes; the stored bands are not part of it.
          EXPECT_EQ (x.octaves, before.octaves);
      } },
};

TEST_F (PageCommands, EachCommandIsOneUndoStepThatBringsEverythingBack)
{
    for (const auto& c : commandCases)
    {
        SCOPED_TRACE (c.name);
        // Run again for each row, so no command sees what the one before it left.
        setUpSlot();
        // Raises a flag on the slot that the check after the command can find lowered.
        processor->setScaleUnset (0, true);

        c.run (*page);
        EXPECT_EQ (processor->undoDescription(), c.label);
        c.check (processor->getPattern(), processor->currentExtras(), startExtras);
        // Only the clear and the full reset must lower the flag. The second name is compared
        // whole, because "reset notes" and its like begin the same way.
        if (juce::String (c.name).startsWith ("clear") || juce::String (c.name) == "reset")
        {
            EXPECT_FALSE (processor->isScaleUnset (0));
        }

        processor->undo();
        EXPECT_EQ (processor->getPattern(), startPattern);
        EXPECT_EQ (processor->currentExtras(), startExtras);
        // With "Set up" on top again after a single undo, the command has recorded exactly one
        // step.
        EXPECT_EQ (processor->undoDescription(), "Set up");
        Stage::settle();
    }
}

TEST_F (PageCommands, CommandsWithNothingToDoRecordNothing)
{
    // No accents, locks or mutes, and the usual step count, so each command below finds its part
    // already as it would leave it.
    processor->applyEdit (patternFrom ("24 26"), "Paint notes");
    Stage::settle();
    page->resetPart (Part::stepCountAndTriplet);
    page->resetPart (Part::locks);
    page->resetPart (Part::accents);
    // A raw number in place of a named part, as with the -1 for unlock below: it must pass without
    // recording anything.
    page->resetPart (static_cast<Part> (8));
    page->unlock (Unlock::mutes);
    page->unlock (Unlock::wholeSteps);
    page->unlock (static_cast<Unlock> (-1));
    EXPECT_EQ (processor->undoDescription(), "Paint notes");

    // The hidden undo key follows the history, so a mapped controller
    // reaches it only while there is something to undo.
    processor->undo();
    // The keys take on their new state through the message loop, so the test waits for it. Both
    // are checked, as the undo must turn one off and the other on.
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! page->undoKey.isEnabled() && page->redoKey.isEnabled(); }));
    // The click is delivered later, not inside this call, so the wait below has to come before the
    // pattern is read.
    page->redoKey.triggerClick();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return page->undoKey.isEnabled() && ! page->redoKey.isEnabled(); }));
    EXPECT_EQ (textOf (processor->getPattern()), "24 26");
}

TEST_F (PageCommands, ResetOctavesPutsEveryStepInTheHomeBandForEveryRoot)
{
    // The 40 lies 16 above the 24 and so outside its octave, which gives the first reset something
    // to move.
    processor->applyEdit (patternFrom ("24 . 40"), "Paint notes");
    for (int root : { 0, 1, 7, 11 })
    {
        // The settings are changed as a copy and handed back whole, so those not named here keep
        // their values.
        auto s = processor->getEditorSettings();
        s.scaleRoot = root;
        s.scaleGlobal = true;
        s.rootTransposes = false;
        processor->setEditorSettings (s);
        // Lets the page take in the new root before it works out the bands.
        Stage::settle();
        page->resetPart (Part::octaves);
        // Goes through all stored bands, so steps that rest must be at home as well.
        for (auto band : processor->currentExtras().octaves)
            EXPECT_EQ (band, 2) << "root " << root;
    }
}

TEST_F (PageCommands, UnlockingEverySlotAsksFirstAndUndoesOnlyInTheCurrentSlot)
{
    setUpSlot();
    zarn::domain::StepLocks someLocks;
    // Bits 4 to 7, which are steps 5 to 8.
    someLocks.tie = 0x00f0;
    // Two slots other than the current one, the second being the last of the 64, counted from 0.
    for (int slot : { 5, 63 })
    {
        processor->setStepLocks (slot, someLocks);
        processor->setStepMutes (slot, std::bitset<16> (0x0003));
    }
    Stage stage (*page);

    // Escape answers "Cancel": nothing changes.
    page->unlockAllSlots();
    // Stops the test when no dialog comes, since the next lines read through its pointer.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    auto* dialog = openDialog (*page);
    EXPECT_EQ (dialog->title, "Unlock and unmute every slot?");
    EXPECT_EQ (keyTexts (*dialog), (juce::StringArray { "Unlock all 64", "Cancel" }));
    // Takes the whole window if the page is in one, else just the page.
    Stage::saveScreenshot (page->getTopLevelComponent() != nullptr ? *page->getTopLevelComponent() : *page, "pattern-page-unlock-all");
    stage.pressEscape();
    // Once this holds the dialog is gone, so the pointer from above must not be used again.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) == nullptr; }));
    EXPECT_EQ (processor->getStepLocks (5), someLocks);
    EXPECT_EQ (processor->undoDescription(), "Set up");

    page->unlockAllSlots();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return openDialog (*page) != nullptr; }));
    // Looks up the new dialog; its first key is "Unlock all 64", as the texts checked above show.
    stage.click (*keysOf (*openDialog (*page))[0]);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->getStepLocks (63) == zarn::domain::StepLocks {}; }));
    for (int slot : { 5, 63 })
    {
        EXPECT_EQ (processor->getStepMutes (slot), std::bitset<16> {});
        processor->selectSlot (slot);
        // The other slots lose their locks and mutes for good: nothing is recorded there to bring
        // them back.
        EXPECT_FALSE (processor->canUndo()) << slot;
    }
    // Back in the first slot its history is still there, with the whole command as one step on
    // top.
    processor->selectSlot (0);
    EXPECT_EQ (processor->undoDescription(), "Unlock and unmute everything");
    processor->undo();
    // One undo restores the locks and mutes of this slot.
    EXPECT_EQ (processor->currentExtras(), startExtras);
}

} // namespace
