// The roll's popup menus: opened with the right button on a key, a step
// number, a note or the empty grid; their items, counts, ticks and disabled
// states; what their items and the row commands do, chosen with the mouse.
// Screenshots: <build>/screenshots/roll-menu-*.png

#include "RollFixture.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;
using kelvane::test::stepsOf;
using Lines = std::vector<std::string>;

// Two ways of driving a menu meet here. describe() turns a menu into lines that begin with the
// item's id, and the methods ending in Chosen take that id. chooseEntry() picks from an open menu
// by position, counted from 0 with headings and separators included: in the row menu "5 Lock 3
// notes" has id 5 but position 13. Adding or moving an entry therefore shifts the positions used
// below, even when its id stays.
class RollMenus : public RollTest
{
protected:
    /** Right-clicks a point of the roll and waits for the menu. */
    juce::Component* rightClick (Stage& stage, juce::Point<float> at)
    {
        stage.click (roll(), at, 3);
        return openMenu();
    }

    // Starts from the current locks and replaces the note mask alone, so locks on accents, slides,
    // ties and octaves survive.
    void lockNotes (zarn::domain::StepSet steps)
    {
        auto locks = processor->currentExtras().locks;
        locks.note = steps;
        processor->setStepLocks (processor->getCurrentSlot(), locks);
        settle();
    }
};

TEST_F (RollMenus, TheRowMenuCountsTheRowsNotesAndItsLocks)
{
    // Notes are written in semitones, twelve to an octave band, and the row is the remainder: 28 =
    // 2 * 12 + 4 lies on row 4 (E), 31 on row 7 (G). Row E thus has notes at indices 0, 2 and 4,
    // and with two of them locked the menu offers "Lock 3" beside "Unlock 2".
    load (patternFrom ("28 . 28 . 28 . 31"));
    lockNotes (stepsOf ({ 0, 2 }));

    EXPECT_EQ (describe (roll().rowMenu (4)),
               (Lines { "# Row E",
                        "1 Select 3 notes",
                        "8 Select all notes (Ctrl+A)",
                        "---",
                        "# Fill",
                        "2 Fill empty steps with E",
                        "3 Fill every step with E",
                        "9 Paint: every note becomes E, empty steps too",
                        "---",
                        "# Delete",
                        "4 Delete 3 notes",
                        "---",
                        "# Locks",
                        "5 Lock 3 notes",
                        "6 Unlock 2 notes",
                        "7 Unlock everything in this pattern" }));

    // Row 1 has no notes. Its entries are disabled rather than left out, so they keep the
    // positions they have in the menu of row E.
    const auto empty = describe (roll().rowMenu (1));
    EXPECT_EQ (empty[1], "1 Select 0 notes [off]");
    EXPECT_EQ (empty[10], "4 Delete 0 notes [off]");
    EXPECT_EQ (empty[13], "5 Lock 0 notes [off]");
    EXPECT_EQ (empty[14], "6 Unlock 0 notes [off]");
    // Rows 0 and 12 are both C, an octave apart, and only the heading tells them apart.
    EXPECT_EQ (describe (roll().rowMenu (12))[0], "# Row C (top row)");
    EXPECT_EQ (describe (roll().rowMenu (0))[0], "# Row C (bottom row)");

    Stage stage (*page);
    auto* menu = rightClick (stage, keyOf (4));
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "roll-menu-row");
    // Position 13 is "Lock 3 notes": it adds index 4 to the two steps already locked.
    chooseEntry (stage, *menu, 13);
    EXPECT_EQ (processor->currentExtras().locks.note, stepsOf ({ 0, 2, 4 }));
    EXPECT_FALSE (processor->canUndo()) << "locks are no undo steps";

    menu = rightClick (stage, keyOf (4));
    ASSERT_NE (menu, nullptr);
    // Position 10 is "Delete 3 notes". All three are locked by now and still go, so a note lock
    // doesn't hold back a deletion.
    chooseEntry (stage, *menu, 10);
    EXPECT_EQ (slot(), ". . . . . . 31");
    EXPECT_EQ (label(), "Delete row E");

    // Deleting a row without notes records nothing but clears the selection.
    stage.click (roll(), cell (6, 7));
    // The click before this selected the note 31 at index 6. The label must still name the earlier
    // deletion, which shows that no new undo step was added.
    roll().deleteRow (1);
    settle();
    EXPECT_EQ (label(), "Delete row E");
    EXPECT_EQ (roll().selection.to_ulong(), 0u);
}

TEST_F (RollMenus, FillAndPaintStayWithinTheStepCountAndKeepEachNotesOctave)
{
    // Index 8 holds a note beyond the step count of 8, index 1 is a tie and index 3 has an accent.
    // Each command below is undone before the next, so all of them start from this same pattern.
    auto p = patternFrom ("30 - . 33a . . . . 36");
    p.stepCount = 8;
    load (p);
    Stage stage (*page);

    // The arguments are the row and the item id. Only rests within the step count are filled: the
    // tie at index 1 is not empty, and index 8 is out of reach. New notes go into band 2, 2 * 12 +
    // 4 = 28.
    roll().rowMenuChosen (4, 2);
    settle();
    EXPECT_EQ (slot(), "30 - 28 33a 28 28 28 28 36");
    EXPECT_EQ (label(), "Fill empty steps with E");
    processor->undo();
    settle();

    roll().rowMenuChosen (4, 3);
    settle();
    EXPECT_EQ (slot(), "28 28 28 28a 28 28 28 28 36") << "the tie is undone first";
    EXPECT_EQ (label(), "Fill row E");
    processor->undo();
    settle();

    // Painting moves notes to the row within their own band and leaves ties alone. It also reaches
    // the note past the step count: 36 is row 0 of band 3, so it becomes 36 + 4 = 40, while 30 and
    // 33 in band 2 become 28.
    roll().rowMenuChosen (4, 9);
    settle();
    EXPECT_EQ (slot(), "28 - 28 28a 28 28 28 28 40") << "lengths and accents stay; step 9's note is in band 3";
    EXPECT_EQ (label(), "Paint row E");
    processor->undo();
    settle();

    // The Alt pills of a key: C clears its row.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    // Row 6 is F#, where the restored 30 sits. Its tie at index 1 goes with it, or it would be
    // left without a note to hold.
    stage.click (roll(), { 15.0f, keyOf (6).y });
    stage.releaseKeys();
    settle();
    EXPECT_EQ (slot(), ". . . 33a . . . . 36");
    EXPECT_EQ (label(), "Delete row F#");
}

TEST_F (RollMenus, TheStepMenuLocksMutesAndSetsTheStepCount)
{
    load (patternFrom ("30 - 31 . 33"));
    Stage stage (*page);

    // stepMenuState() reads the step's locks and mute, and stepMenu() builds the entries from that
    // state. Steps are indices from 0 in the code and numbers from 1 in the texts, so index 4 is
    // "Step 5" and its length entry sets a count of 5.
    EXPECT_EQ (describe (roll().stepMenu (roll().stepMenuState (4))),
               (Lines { "# Step 5",
                        "1 Lock the whole step (note, octave, accent, slide, tie)",
                        "2 Unlock everything on this step [off]",
                        "4 Mute this step (silent, its note kept)",
                        "---",
                        "# Length",
                        "3 Set the step count to 5" }));

    auto* menu = rightClick (stage, headerOf (4));
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "roll-menu-step");
    chooseEntry (stage, *menu, 6);
    EXPECT_EQ (processor->getPattern().stepCount, 5);
    EXPECT_EQ (label(), "Set step count to 5");

    menu = rightClick (stage, headerOf (4));
    ASSERT_NE (menu, nullptr);
    chooseEntry (stage, *menu, 1);
    const auto locked = processor->currentExtras().locks;
    // A bit survives the AND only if it is set in all five masks, so this proves that each aspect
    // of index 4 is locked and that no other step is locked as a whole.
    EXPECT_EQ (locked.note & locked.accent & locked.slide & locked.tie & locked.octave, 1u << 4);
    const auto whole = describe (roll().stepMenu (roll().stepMenuState (4)));
    EXPECT_EQ (whole[1], "1 Lock the whole step (note, octave, accent, slide, tie) [ticked]");
    // With the whole step locked, the ticked first entry is the one that unlocks it, so the second
    // is disabled. It is enabled only for a step that has some of its locks, as tested further
    // down.
    EXPECT_EQ (whole[2], "2 Unlock everything on this step [off]");

    menu = rightClick (stage, headerOf (4));
    ASSERT_NE (menu, nullptr);
    // The same entry again works as a switch and removes all five locks, leaving the default,
    // empty StepLocks.
    chooseEntry (stage, *menu, 1);
    EXPECT_EQ (processor->currentExtras().locks, zarn::domain::StepLocks {});

    // A step with some of its locks: they can all go at once.
    auto some = processor->currentExtras().locks;
    some.accent = 1u << 2;
    processor->setStepLocks (0, some);
    settle();
    EXPECT_EQ (describe (roll().stepMenu (roll().stepMenuState (2)))[2], "2 Unlock everything on this step");
    roll().stepMenuChosen (roll().stepMenuState (2), 2);
    EXPECT_EQ (processor->currentExtras().locks, zarn::domain::StepLocks {});

    // The state is read anew for each choice, since the first one changes the mute that the second
    // must see. Unlike locks, mutes add an undo step, so the label changes both times.
    roll().stepMenuChosen (roll().stepMenuState (4), 4);
    settle();
    EXPECT_EQ (processor->currentExtras().mutes, 1u << 4);
    EXPECT_EQ (label(), "Mute step");
    EXPECT_EQ (describe (roll().stepMenu (roll().stepMenuState (4)))[3], "4 Unmute this step [ticked]");
    roll().stepMenuChosen (roll().stepMenuState (4), 4);
    settle();
    EXPECT_EQ (label(), "Unmute step");
    EXPECT_EQ (processor->currentExtras().mutes, 0u);
}

TEST_F (RollMenus, TheNoteMenuLocksItsPartsAndMutesTheWholeNote)
{
    load (patternFrom (". 30 - - . 33"));
    // Only the first tie of the three-step note is muted. That is enough for the menu to offer
    // "Unmute note", and choosing it clears the mute although the note itself starts at another
    // step.
    processor->setStepMutes (0, stepsOf ({ 2 }));
    settle();

    // Asked at index 2, on a tie, the state leads back to the step where the note starts, index 1.
    // The heading and the locks go by that step.
    const auto state = *roll().noteMenuState (2);
    EXPECT_EQ (state.first, 1);
    EXPECT_EQ (describe (roll().noteMenu (state)),
               (Lines { "# Note F#2, step 2",
                        "1 Lock note (the randomizer leaves it)",
                        "2 Lock its accent",
                        "3 Lock its slide",
                        "5 Lock its octave",
                        "6 Lock the whole step 2 (note, octave, accent, slide, tie)",
                        "8 Unmute note (M) [ticked]",
                        "---",
                        "# Notes",
                        "7 Select all notes (Ctrl+A)",
                        "4 Delete note",
                        "---",
                        "60 Alt for the next click, drag or arrow",
                        "---",
                        "# Help",
                        "0 Quick reference >" }));
    EXPECT_FALSE (roll().noteMenuState (4).has_value()) << "no note, no menu";

    roll().noteMenuChosen (state, 8);
    settle();
    EXPECT_EQ (processor->currentExtras().mutes, 0u);
    EXPECT_EQ (label(), "Unmute note");

    roll().noteMenuChosen (state, 2);
    EXPECT_EQ (processor->currentExtras().locks.accent, stepsOf ({ 1 })) << "the accent of the first step only";
    roll().noteMenuChosen (state, 1);
    EXPECT_EQ (processor->currentExtras().locks.note, stepsOf ({ 1, 2, 3 })) << "every step of the note";
    settle();

    Stage stage (*page);
    // Row 6 is F#, and the cell at index 2 shows the tie, so the menu opens on the held part of a
    // note as well as on its start.
    auto* menu = rightClick (stage, cell (2, 6));
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "roll-menu-note");
    // Position 6 is the mute entry. It covers the start and both ties, where the mute set up by
    // hand covered one step.
    chooseEntry (stage, *menu, 6);
    EXPECT_EQ (processor->currentExtras().mutes, stepsOf ({ 1, 2, 3 }));
    EXPECT_EQ (label(), "Mute note");

    menu = rightClick (stage, cell (2, 6));
    ASSERT_NE (menu, nullptr);
    // Position 10 is "Delete note", which takes the ties along with the note, despite the note
    // lock set above.
    chooseEntry (stage, *menu, 10);
    EXPECT_EQ (slot(), ". . . . . 33");
    EXPECT_EQ (label(), "Delete note");
}

TEST_F (RollMenus, TheSelectMenuAndItsQuickReference)
{
    // The tie at index 2 follows a rest and holds no note, so the menu counts two notes and
    // "Select all" takes indices 0 and 4.
    load (patternFrom ("30 . - . 33"));
    Stage stage (*page);

    auto* menu = rightClick (stage, cell (8, 2));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (describe (roll().selectMenu()),
               (Lines { "# Select", "1 Select all 2 notes (Ctrl+A)", "2 Select none [off]", "---", "60 Alt for the next click, drag or arrow", "---", "# Help", "0 Quick reference >" }));

    // Over "Quick reference" its submenu opens.
    auto* entry = menu->getChildComponent (7);
    ASSERT_NE (entry, nullptr);
    stage.moveTo (*entry, entry->getLocalBounds().toFloat().getCentre());
    stage.moveBy (2, 0);
    juce::Component* sub = nullptr;
    // The result of the wait is not looked at here. If it runs out, sub is left as the first menu
    // or null, which the two assertions after it catch.
    Stage::runUntil ([&sub, menu]
                     {
                         sub = juce::Component::getCurrentlyModalComponent();
                         return sub != nullptr && sub != menu && sub->isShowing(); });
    ASSERT_NE (sub, menu);
    ASSERT_NE (sub, nullptr);
    Stage::saveScreenshot (*menu, "roll-menu-select");
    Stage::saveScreenshot (*sub, "roll-menu-quick-reference");

    // The texts are read from a menu built for the purpose, as describe() needs a PopupMenu and
    // the open one is only a component. The iterator stands before the first item at the start, so
    // the third next() reaches the entry with the submenu.
    juce::PopupMenu withReference;
    roll().addQuickReference (withReference);
    juce::PopupMenu::MenuItemIterator it (withReference);
    it.next();
    it.next();
    it.next();
    ASSERT_NE (it.getItem().subMenu, nullptr);
    const auto reference = describe (*it.getItem().subMenu);
    ASSERT_EQ (reference.size(), 21u);
    EXPECT_EQ (reference[0], "# Mouse");
    EXPECT_EQ (reference[2], "9001 Drag on empty space:  paint notes (Ctrl: stay on one row)");
    EXPECT_EQ (reference[11], "# Keys, on the selected notes");
    EXPECT_EQ (reference[19], "9017 Ctrl+A:  select every note");
    EXPECT_EQ (reference[20], "9018 Ctrl+Z / Shift+Ctrl+Z:  undo / redo");

    // A reference entry changes nothing.
    chooseEntry (stage, *sub, 3);
    EXPECT_EQ (slot(), "30 . - . 33");
    EXPECT_EQ (roll().selection.to_ulong(), 0u);

    menu = rightClick (stage, cell (8, 2));
    ASSERT_NE (menu, nullptr);
    chooseEntry (stage, *menu, 1);
    EXPECT_EQ (roll().selection.to_ulong(), stepsOf ({ 0, 4 }));
    EXPECT_EQ (describe (roll().selectMenu())[2], "2 Select none");
    // Clearing the selection also resets the anchor to -1, its value for no step.
    roll().selectMenuChosen (2);
    EXPECT_EQ (roll().selection.to_ulong(), 0u);
    EXPECT_EQ (roll().anchor, -1);
}

TEST_F (RollMenus, AMenuLeftOpenWhenTheRollGoesDoesNothing)
{
    load (patternFrom ("28 . 28"));
    Stage stage (*page);

    // A second window of the processor, over the first.
    auto other = std::make_unique<RollPage> (*processor);
    other->setTopLeftPosition (40, 40);
    other->addToDesktop (0);
    other->setVisible (true);
    // The second window must be on screen with a native peer before it can be clicked.
    Stage::runUntil ([&other]
                     { return other->isShowing() && other->getPeer() != nullptr; });

    stage.click (other->roll, keyOf (4), 3);
    // A SafePointer turns null when its component is deleted, so the menu can still be asked about
    // after its window is gone. A plain pointer would dangle.
    juce::Component::SafePointer<juce::Component> menu (openMenu());
    ASSERT_NE (menu, nullptr);
    // The page is destroyed while its menu is still open. A choice arriving after this would reach
    // a roll that no longer exists.
    other->removeFromDesktop();
    other.reset();

    // The window takes its open menus with it: nothing is chosen.
    EXPECT_TRUE (Stage::runUntil ([&menu]
                                  { return menu == nullptr || ! menu->isShowing(); }));
    settle();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (slot(), "28 . 28");
    EXPECT_FALSE (processor->canUndo());
}
