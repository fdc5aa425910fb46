// The memory grid: its names, layout and painting, clicks, keys, tooltips,
// the clipboard and clearing, drops by drag with the card and the drag out
// of the window.

#include "StripBench.h"
#include "core/PatternText.h"
#include "core/files/MidiFileIO.h"
#include "harness/Pixels.h"

using kelvane::test::patternFrom;
using kelvane::test::StripTest;
using zarn::uitest::colourNear;
using zarn::uitest::Stage;
using Origin = zarn::SessionState::Origin;
namespace style = zarn::ui::style;

namespace
{
// Seven tokens for seven steps: "-" prolongs the 25 before it and "." is a rest, which leaves the
// five notes that the tooltip and MIDI tests count.
const auto riff = patternFrom ("24 25a - 27s . 30 31", 7);
// Differs from riff in its steps, so an overwrite or a swap shows when steps are compared.
const auto bass = patternFrom ("12 . 15a 17 - 19s 20", 16);

// Empty when no origin is recorded for the slot; tests that use -> on the result rely on a source
// being there.
std::optional<zarn::SessionState::SlotSource> sourceOf (KelvaneAudioProcessor& p, int slot)
{
    return p.getSlot (slot).source;
}

/** A grid on its own, at the strip's size, with a processor behind it. */
struct LooseGrid
{
    // At this size a row is 82 / 4 = 20.5 px high, and a column is (502 - 20) / 16 = 30.125 px
    // wide.
    LooseGrid() { grid.setSize (502, 82); }

    // The order of these members matters: midi goes into the processor's initialiser and the
    // processor into the grid's, so each must be built before the next and outlive it.
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    KelvaneAudioProcessor processor { KelvaneAudioProcessor::Deliverable::application, midi };
    MemoryGrid grid { processor };
};

class GridTest : public StripTest
{
protected:
    void SetUp() override
    {
        // The strip has to be open before grid() can reach into it. The list is emptied before the
        // hook goes on, because tests address sentences by position, such as statuses[3].
        open();
        statuses.clear();
        // The strip shows each sentence; the tests also keep them in order.
        grid().onStatus = [this] (const juce::String& text)
        {
            statuses.add (text);
            controller().showStatus (text, false);
        };
    }

    MemoryGrid& grid() { return strip().grid; }

    // In the grid's own coordinates, which is what the stage expects when it is given the grid as
    // the target.
    juce::Point<float> centreOf (int slot) { return grid().cellBounds (slot).getCentre(); }

    juce::StringArray statuses;
};
} // namespace

// A name is slot / 16 + 1 for the group, A or B for the first or second eight of its sixteen, then
// slot % 8 + 1. Slot 48 gives 48 / 16 + 1 = 4, first half, place 1: "4-A1". The cases sit on both
// sides of the half and group boundaries.
TEST (MemoryGridNames, ShortNamesCountGroupsHalvesAndPatterns)
{
    const std::pair<int, const char*> cases[] { { 0, "1-A1" }, { 7, "1-A8" }, { 8, "1-B1" }, { 15, "1-B8" }, { 16, "2-A1" }, { 48, "4-A1" }, { 63, "4-B8" } };
    for (const auto& [slot, name] : cases)
        EXPECT_EQ (MemoryGrid::shortName (slot), name) << slot;
}

TEST (MemoryGridPicture, CellsFollowTheGroupColumnTheGapAndTheStatesTheyShow)
{
    // Held for the whole test so that the look and feel stays installed while the grid paints;
    // declared first, it goes away after the grid.
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    LooseGrid g;
    auto& grid = g.grid;
    // The 20 px taken off are the 14 px group column and the 6 px gap between the halves A and B.
    // Each cell is then inset by 1 px on every side, so 30.125 x 20.5 becomes 28.125 x 18.5.
    const auto cw = (502.0f - 20.0f) / 16.0f;
    EXPECT_EQ (grid.cellBounds (0), juce::Rectangle<float> (15.0f, 1.0f, cw - 2.0f, 18.5f));
    // Slot 8 is the first one past the gap: 14 + 6 + 8 * 30.125 + 1 = 262.
    EXPECT_FLOAT_EQ (grid.cellBounds (8).getX(), 14.0f + 6.0f + 8.0f * cw + 1.0f);
    EXPECT_FLOAT_EQ (grid.cellBounds (63).getY(), 3.0f * 20.5f + 1.0f);

    // The 1 px margin belongs to the slot; the group column and the gap to none.
    EXPECT_EQ (grid.slotAt ({ 14.0f, 0.0f }), 0);
    EXPECT_EQ (grid.slotAt ({ 13.9f, 5.0f }), -1);
    // The gap runs from x = 255 up to 261. 258 lies inside it and hits no slot, while 261 itself
    // already belongs to slot 8.
    EXPECT_EQ (grid.slotAt ({ 14.0f + 8.0f * cw + 3.0f, 5.0f }), -1);
    EXPECT_EQ (grid.slotAt ({ 14.0f + 8.0f * cw + 6.0f, 5.0f }), 8);
    // A row's top edge belongs to that row: y = 20.5 is the first position of the second group, so
    // column 0 there is slot 16.
    EXPECT_EQ (grid.slotAt ({ 20.0f, 20.5f }), 16);

    // Rows of 10 px and 25 px give labels of 9 and 12. The height goes back to 82 afterwards
    // because the pixel offsets below count on 20.5 px rows.
    grid.setSize (502, 40);
    EXPECT_FLOAT_EQ (grid.labelHeight(), 9.0f);
    grid.setSize (502, 100);
    EXPECT_FLOAT_EQ (grid.labelHeight(), 12.0f);
    grid.setSize (502, 82);

    // Written straight into the state that is painted, so that one picture can show every
    // combination without preparing the processor. The fields are, in order: used, current, has
    // notes, edited, queued, and origin (0 none, 1 unit, 2 file).
    auto& cells = grid.cells;
    cells[0] = { false, true, false, false, true, 0 }; // current, not used, pending
    cells[1] = { true, false, true, false, false, 0 }; // used with notes
    cells[2] = { true, false, false, false, false, 1 }; // used, no notes, from the unit
    cells[3] = { true, false, true, true, false, 2 }; // from a file, edited
    cells[4] = { false, false, false, false, false, 2 }; // an origin on an unused slot shows nothing

    const auto image = Stage::render (grid);
    Stage::saveScreenshot (grid, "memory-grid-states", 3.0f);
    // Offsets count from the cell's top left corner and the sum is cut to a whole pixel: (4, 9) in
    // slot 0 is 15 + 4 = 19 across and 1 + 9 = 10 down.
    const auto at = [&image, &grid] (int slot, float dx, float dy)
    {
        const auto r = grid.cellBounds (slot);
        return image.getPixelAt ((int) (r.getX() + dx), (int) (r.getY() + dy));
    };

    EXPECT_TRUE (colourNear (at (0, 4.0f, 9.0f), style::lampOn, 2));
    EXPECT_TRUE (colourNear (at (1, 4.0f, 9.0f), MemoryGrid::usedFill, 2));
    // The unit's mark runs along the bottom, so it is sampled at mid-width, 2.4 px above the
    // cell's lower edge; the file mark below is sampled near the left edge instead.
    EXPECT_TRUE (colourNear (at (2, grid.cellBounds (2).getWidth() / 2.0f, 18.5f - 2.4f), MemoryGrid::unitMark, 2));
    EXPECT_TRUE (colourNear (at (3, 3.0f, 9.0f), MemoryGrid::fileMark, 2));
    EXPECT_EQ (at (4, 3.0f, 9.0f).getAlpha(), 0); // outline only, no bar
    // The dashed queued mark just outside slot 0.
    const auto left = grid.cellBounds (0);
    // A single pixel could fall between two dashes, so the strongest colour is taken from a 2 px
    // wide strip along the whole cell height, starting 3 px left of the cell.
    const auto dash = zarn::uitest::strongestInk (image, juce::Rectangle<float> (left.getX() - 3.0f, left.getY(), 2.0f, left.getHeight()).toNearestInt(), juce::Colours::transparentBlack);
    // Only the hue counts here: the alpha is forced to full, and the tolerance is wider than for
    // the flat fills because thin strokes blend at their edges.
    EXPECT_TRUE (colourNear (dash.withAlpha (1.0f), style::lampOn, 30)) << dash.toDisplayString (true);

    // The edited mark in the top right corner of slot 3.
    const auto corner = grid.cellBounds (3);
    // The background given is the used fill, so the result is the pixel in the corner that stands
    // out most from the cell itself.
    const auto star = zarn::uitest::strongestInk (image,
                                                  juce::Rectangle<float> (corner.getRight() - 8.0f, corner.getY() - 1.0f, 8.0f, 9.0f).toNearestInt(),
                                                  MemoryGrid::usedFill);
    EXPECT_TRUE (colourNear (star, juce::Colour (0xffffc04a), 40)) << star.toDisplayString (true);
}

// The note count comes from the processor's pattern, while used, origin and edited come from the
// grid's cells. That is why slot 2 reads "0 note(s)" although its cell is flagged as having notes.
TEST (MemoryGridTooltips, SayWhatEachSlotHoldsAndWhereItCameFrom)
{
    LooseGrid g;
    auto& grid = g.grid;
    g.processor.setSlotPattern (1, riff, "test");
    grid.cells[1] = { true, false, true, false, false, 1 };
    grid.cells[2] = { true, false, true, true, false, 2 };
    // An origin on an unused slot must not reach the tooltip, just as it is not painted.
    grid.cells[3] = { false, false, false, false, false, 1 };
    grid.unitText = "! No reply.";

    const juce::String help = "\nRight-click: copy, cut, paste, swap, clear. Drag to another slot: move (Alt: copy, as right-click Copy, then right-click Paste on the other slot; Shift: swap). "
                              "Drag out of the window onto a DAW track: the pattern as MIDI.\n\nThe unit: ! No reply.";
    // The grid takes a whole-pixel point here; cutting the centre's fractions still leaves it well
    // inside the cell.
    const auto tipAt = [&grid] (int slot)
    { return grid.getTooltipFor (grid.cellBounds (slot).getCentre().toInt()); };

    EXPECT_EQ (tipAt (1), "Group 1, pattern 2 (1-A2): 5 note(s). From the unit (bar along the bottom), the same as the unit holds." + help);
    EXPECT_EQ (tipAt (2), "Group 1, pattern 3 (1-A3): 0 note(s). From a file (bar down the left), edited since (*): not saved." + help);
    EXPECT_EQ (tipAt (3), "Group 1, pattern 4 (1-A4): not used yet (never read, loaded or edited; send all skips it)" + help);
    // x = 5 is in the 14 px group column, where there is no slot, so the general text appears
    // without the slot help or the unit's line.
    EXPECT_EQ (grid.getTooltipFor ({ 5, 5 }),
               "The pattern memory: 4 groups x 16 patterns, as on the unit. Click a slot to edit it; drag one out of the window onto a DAW track to drop it there as MIDI.");
}

// Left and right move by one within a group of 16, up and down by 16 between groups. At an edge
// keyPressed returns false, which tells JUCE that the grid did not use the key.
TEST_F (GridTest, ClicksSelectAndKeysMoveStoppingAtTheEdges)
{
    auto& g = grid();

    // The group column takes the focus and nothing else; the outline shows it.
    stage->click (g, { 5.0f, 30.0f });
    EXPECT_TRUE (g.hasKeyboardFocus (false));
    // Sampled at the middle of the top edge, on the focus outline and clear of the cells, which
    // start 1 px lower.
    EXPECT_TRUE (zarn::uitest::colourNear (Stage::render (g).getPixelAt (g.getWidth() / 2, 0), style::knobBlue.withAlpha ((juce::uint8) 0x99), 3));
    EXPECT_EQ (processor->getCurrentSlot(), 0);
    // -1 means that no slot is armed for dragging, so a press on the group column cannot start
    // one.
    EXPECT_EQ (g.dragFrom, -1);

    stage->click (g, centreOf (15));
    EXPECT_EQ (processor->getCurrentSlot(), 15);
    stage->tap (zarn::uitest::fake::Key::right); // pattern 16: no further
    EXPECT_EQ (processor->getCurrentSlot(), 15);
    EXPECT_FALSE (g.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    stage->tap (zarn::uitest::fake::Key::left);
    EXPECT_EQ (processor->getCurrentSlot(), 14);
    stage->tap (zarn::uitest::fake::Key::down);
    EXPECT_EQ (processor->getCurrentSlot(), 30);
    // The first press goes from 30 back to 14; the second would need slot -2 and is refused.
    stage->tap (zarn::uitest::fake::Key::up);
    stage->tap (zarn::uitest::fake::Key::up);
    EXPECT_EQ (processor->getCurrentSlot(), 14);
    EXPECT_FALSE (g.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));

    // Slot 50 is in the last group, 48 to 63; one group down would be 66.
    stage->click (g, centreOf (50));
    EXPECT_FALSE (g.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    stage->click (g, centreOf (20));
    stage->tap (zarn::uitest::fake::Key::up);
    EXPECT_EQ (processor->getCurrentSlot(), 4);
    // Four presses from slot 4 pass 5, 6 and 7 and end on 8, so the gap between the halves costs
    // no extra press.
    stage->tap (zarn::uitest::fake::Key::right); // A8 to B1 is no boundary
    stage->tap (zarn::uitest::fake::Key::right);
    stage->tap (zarn::uitest::fake::Key::right);
    stage->tap (zarn::uitest::fake::Key::right);
    EXPECT_EQ (processor->getCurrentSlot(), 8);

    // Cmd+Shift+C does nothing; Cmd+Delete is not the grid's.
    EXPECT_FALSE (g.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (g.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::commandModifier, 0)));
    // Nothing has been copied so far, which also shows that the refused Cmd+Shift+C left no side
    // effect.
    EXPECT_FALSE (g.clipboard.has_value());
}

TEST_F (GridTest, ClipboardKeysAndMenuCopyCutPasteSwapAndClear)
{
    auto& g = grid();
    processor->setSlotPattern (2, riff, "test");
    processor->setSlotSource (2, Origin::file);
    // The keys act on the current slot and need the grid's focus; this click provides both.
    stage->click (g, centreOf (2));

    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("c");
    stage->releaseKeys();
    ASSERT_TRUE (g.clipboard.has_value());
    EXPECT_EQ (g.clipboard->slot, 2);
    // Joining the whole list proves that the copy reported exactly one sentence.
    EXPECT_EQ (statuses.joinIntoString ("|"), "Copied 1-A3. Paste with Ctrl+V or the right-click menu.");

    stage->click (g, centreOf (9));
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("v");
    stage->releaseKeys();
    EXPECT_EQ (processor->getSlotPattern (9).steps, riff.steps);
    EXPECT_EQ (statuses[1], "Pasted 1-A3 into 1-B2. Ctrl+Z in that slot undoes it.");
    EXPECT_EQ (sourceOf (*processor, 9)->origin, Origin::file); // a file source travels

    // Shift+Delete clears the current slot: rests, step count kept, source kept.
    stage->holdKeys (juce::ModifierKeys::shiftModifier);
    stage->tap (zarn::uitest::fake::Key::deleteKey);
    stage->releaseKeys();
    const auto cleared = processor->getSlotPattern (9);
    EXPECT_TRUE (zarn::domain::noteSpans (cleared).empty());
    EXPECT_EQ (cleared.stepCount, riff.stepCount);
    EXPECT_EQ (statuses[2], "Cleared 1-B2 (every step a rest; its step count and triplet stay). Ctrl+Z in that slot undoes it.");
    // The cells catch up with the processor a little later, so the edited mark is waited for
    // instead of read at once.
    EXPECT_TRUE (Stage::runUntil ([&g]
                                  { return g.cells[9].edited; }));
    // Undo works on the current slot, 9, and takes back only the clear: the pasted riff returns,
    // not the state before the paste.
    processor->undo();
    EXPECT_EQ (processor->getSlotPattern (9).steps, riff.steps);

    // Cut: the copy's sentence, then its own.
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("x");
    stage->releaseKeys();
    EXPECT_EQ (statuses[3], "Copied 1-B2. Paste with Ctrl+V or the right-click menu.");
    EXPECT_EQ (statuses[4], "Cut 1-B2: it is now empty, and the pattern is ready to paste. Ctrl+Z in that slot undoes it.");
    EXPECT_TRUE (zarn::domain::noteSpans (processor->getSlotPattern (9)).empty());

    // Clearing or cutting a slot that is not used changes nothing.
    stage->click (g, centreOf (40));
    stage->tap (zarn::uitest::fake::Key::backspace);
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("x");
    stage->releaseKeys();
    EXPECT_FALSE (processor->isSlotUsed (40));
    // The clipboard still names slot 9 and no sixth sentence has come, so the refused clear and
    // cut neither replaced the copy nor reported anything.
    EXPECT_EQ (g.clipboard->slot, 9);
    EXPECT_EQ (statuses.size(), 5);

    // The menu: right-click leaves the current slot; swap exchanges the
    // present contents of slot 2 and the copied slot.
    processor->setSlotPattern (9, bass, "test");
    const auto menu = g.buildMenu (2);
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray texts;
    // The iterator also stops at separators, whose text is empty; they appear as the doubled bars
    // in the expected string.
    while (it.next())
        texts.add (it.getItem().text + (it.getItem().shortcutKeyDescription.isNotEmpty() ? " " + it.getItem().shortcutKeyDescription : juce::String()));
    EXPECT_EQ (texts.joinIntoString ("|"),
               "Slot 1-A3  (group 1, pattern 3)|Edit this slot||Copy and paste|Copy [Ctrl+C]|Cut [Ctrl+X]|Paste 1-B2 [Ctrl+V]|Swap with 1-B2||Empty it|Clear [Delete]");
    stage->click (g, centreOf (2), 3);
    // The menu opens asynchronously, so its window has to be waited for.
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return kelvane::test::menuWindows().size() == 1; }));
    EXPECT_EQ (processor->getCurrentSlot(), 40);
    Stage::saveScreenshot (*kelvane::test::menuWindows().front(), "memory-grid-menu");
    chooseInMenu (menu, "Swap with 1-B2");
    // The swap makes slot 2 current, which serves as the sign that the menu choice has been
    // carried out.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->getCurrentSlot() == 2; }));
    EXPECT_EQ (processor->getSlotPattern (2).steps, bass.steps);
    EXPECT_EQ (processor->getSlotPattern (9).steps, riff.steps);
    EXPECT_EQ (statuses[5], "Swapped 1-B2 and 1-A3. Each slot's Ctrl+Z undoes its half.");

    const auto unused = g.buildMenu (41);
    EXPECT_FALSE (kelvane::test::itemOf (unused, "Clear")->isEnabled);
    EXPECT_FALSE (kelvane::test::itemOf (unused, "Cut")->isEnabled);
}

TEST_F (GridTest, PasteCarriesExtrasScaleAndOctavesButNotMutesLocksOrTheUnitSource)
{
    auto& g = grid();
    processor->setSlotPattern (3, riff, "test");
    processor->setSlotSource (3, Origin::unit);
    // The first two bytes are the group and the pattern, counted from 0: 0 and 3 address slot 3.
    // Pasting into slot 20 has to rewrite them to 1 and 4, as 1 * 16 + 4 = 20, and the bytes after
    // them must travel.
    processor->noteDumpSourceFor (3, { 0, 3, 1, 2, 3, 4 });
    zarn::domain::Bands bands = zarn::domain::unsetBands();
    bands[0] = 2;
    processor->setStepOctaves (3, bands);
    // Called directly, since this test is about what a paste carries, not about the keys.
    g.copySlot (3);

    // The target's mutes go, its locks stay.
    processor->setSlotPattern (20, bass, "test");
    // Steps 0 and 2 are muted, so a paste that left the old mutes in place would show.
    processor->setStepMutes (20, std::bitset<16> (0b101));
    zarn::domain::StepLocks locks;
    locks.lockStep (1, true);
    processor->setStepLocks (20, locks);

    g.pasteInto (20);
    EXPECT_EQ (processor->getSlotPattern (20).steps, riff.steps);
    EXPECT_EQ (processor->getStepMutes (20).to_ulong(), 0u);
    EXPECT_EQ (processor->getStepLocks (20), locks);
    EXPECT_EQ (processor->getStepOctaves (20), bands);
    const auto extras = processor->getDumpSourceFor (20);
    ASSERT_TRUE (extras.has_value());
    EXPECT_EQ ((*extras)[0], 1); // group 2
    EXPECT_EQ ((*extras)[1], 4); // pattern 5
    EXPECT_EQ ((*extras)[2], 1);

    // What the unit holds at slot 3 says nothing about slot 20.
    EXPECT_FALSE (sourceOf (*processor, 20).has_value());
    // Pasted back where it came from, it is what the unit holds there.
    processor->setSlotPattern (3, bass, "test");
    g.pasteInto (3);
    EXPECT_EQ (sourceOf (*processor, 3)->origin, Origin::unit);

    // A move takes the scale-unset mark only with a note that opens no tie.
    processor->setScaleUnset (3, true);
    g.dropOnto (3, 5, MemoryGrid::Drop::move);
    EXPECT_TRUE (processor->isScaleUnset (5));
    EXPECT_FALSE (processor->isScaleUnset (3));
    EXPECT_TRUE (zarn::domain::noteSpans (processor->getSlotPattern (3)).empty());
    // Emptied is not the same as unused: the slot that was moved away stays used, with rests only.
    EXPECT_TRUE (processor->isSlotUsed (3));
    EXPECT_EQ (processor->getCurrentSlot(), 5);
    EXPECT_EQ (statuses[statuses.size() - 1], "Moved 1-A4 to 1-A6. Each slot's Ctrl+Z undoes its half.");

    // Each slot's undo takes back its half.
    processor->undo();
    EXPECT_TRUE (zarn::domain::noteSpans (processor->getSlotPattern (5)).empty());
    processor->selectSlot (3);
    processor->undo();
    EXPECT_EQ (processor->getSlotPattern (3).steps, riff.steps);
}

TEST_F (GridTest, DragsMoveCopyOrSwapByTheModifiersAtRelease)
{
    auto& g = grid();
    processor->setSlotPattern (0, riff, "test");
    processor->setSlotPattern (5, bass, "test");

    // A drag of 4 px only selects.
    stage->drag (g, centreOf (1), centreOf (1) + juce::Point<float> (4.0f, 0.0f));
    EXPECT_EQ (processor->getCurrentSlot(), 1);
    EXPECT_FALSE (g.dragging);

    // Over slot 5 the card says move; with Alt, copy; the hint follows.
    stage->drag (g, centreOf (0), centreOf (5), 6, false);
    ASSERT_TRUE (g.dragging);
    ASSERT_NE (g.ghost, nullptr);
    // As a child of the window the card is not clipped to the grid's bounds.
    EXPECT_EQ (g.ghost->getParentComponent(), window.get());
    EXPECT_TRUE (g.ghost->isVisible());
    EXPECT_EQ (g.ghost->label, "1-A1");
    EXPECT_EQ (g.ghost->verb, "move");
    EXPECT_TRUE (g.ghost->lit);
    // The card keeps the pressed cell's centre where it was under the pointer.
    const auto expected = window->getLocalPoint (&g, centreOf (5)).roundToInt() - juce::Point<int> (32, 15);
    EXPECT_LE (g.ghost->getPosition().getDistanceFrom (expected), 2) << g.ghost->getPosition().toString();
    EXPECT_EQ (g.ghost->getWidth(), 64);
    EXPECT_EQ (g.ghost->getHeight(), 50);
    EXPECT_EQ (statuses[statuses.size() - 1], "Drop to move 1-A1 to 1-A6  (hold Alt to copy, or right-click Copy and Paste; Shift to swap)");
    Stage::saveScreenshot (*window, "memory-grid-drag");

    stage->holdKeys (juce::ModifierKeys::altModifier);
    // The extra pixel gives the grid a mouse event at which to look at the modifiers again and
    // update the card and the hint.
    stage->moveBy (1, 0);
    EXPECT_EQ (g.ghost->verb, "copy");
    EXPECT_EQ (statuses[statuses.size() - 1], "Drop to copy 1-A1 to 1-A6  (Alt held; right-click Copy and Paste does the same)");
    Stage::saveScreenshot (*g.ghost, "memory-grid-drag-card", 3.0f);

    // Alt let go before the button: a move.
    stage->releaseKeys();
    stage->release();
    // The card object outlives the drag and is only taken out of the window.
    EXPECT_EQ (g.ghost->getParentComponent(), nullptr);
    EXPECT_EQ (processor->getSlotPattern (5).steps, riff.steps);
    EXPECT_TRUE (zarn::domain::noteSpans (processor->getSlotPattern (0)).empty());
    EXPECT_EQ (processor->getCurrentSlot(), 5);

    // Alt held at release: a copy.
    processor->setSlotPattern (6, bass, "test");
    stage->drag (g, centreOf (6), centreOf (7), 6, false);
    // No mouse move follows the key this time, so only the modifiers read at release can make this
    // a copy; the button must go up before Alt does.
    stage->holdKeys (juce::ModifierKeys::altModifier);
    stage->release();
    stage->releaseKeys();
    EXPECT_EQ (processor->getSlotPattern (7).steps, bass.steps);
    EXPECT_EQ (processor->getSlotPattern (6).steps, bass.steps);

    // Shift held at release: a swap.
    stage->drag (g, centreOf (5), centreOf (7), 6, false);
    stage->holdKeys (juce::ModifierKeys::shiftModifier);
    stage->moveBy (1, 0);
    EXPECT_EQ (g.ghost->verb, "swap");
    stage->release();
    stage->releaseKeys();
    EXPECT_EQ (processor->getSlotPattern (7).steps, riff.steps);
    EXPECT_EQ (processor->getSlotPattern (5).steps, bass.steps);
    EXPECT_EQ (processor->getCurrentSlot(), 7);

    // Released over the slot it came from: nothing.
    const auto before = statuses.size();
    // Eight pixels are more than the 4 px that only select, but less than half the 28 px cell, so
    // the pointer is still over slot 7.
    stage->drag (g, centreOf (7), centreOf (7) + juce::Point<float> (8.0f, 0.0f));
    EXPECT_EQ (statuses.size(), before);
}

TEST_F (GridTest, DraggingOutOfTheWindowWritesTheSlotAsAMidiFile)
{
    auto& g = grid();
    processor->setSlotPattern (0, riff, "test");
    processor->setStepMutes (0, std::bitset<16> (0b1)); // the first note is muted

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kelvane drag").getChildFile ("Kelvane 1-A1.mid");
    // A file left by an earlier run would make the existence check pass without any drag.
    file.deleteFile();

    // A point 40 px beyond the window's right edge, turned into the grid's coordinates because the
    // drag is given relative to the grid.
    const auto outside = g.getLocalPoint (window.get(), juce::Point<float> ((float) window->getWidth() + 40.0f, 40.0f));
    stage->drag (g, centreOf (0), outside, 8);
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_FALSE (statuses.isEmpty());
    EXPECT_EQ (statuses[statuses.size() - 1], "Dragging 1-A1 as MIDI: drop it on a track in your DAW.");
    // Handing the drag over to the system ends the grid's own, so no slot may stay armed.
    EXPECT_EQ (g.dragFrom, -1);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto read = zarn::midifile::read (bytes);
    ASSERT_EQ (read.regions.size(), 1u);
    EXPECT_TRUE (read.regions[0].name.startsWith ("1-A1"));
    // Muted steps are left out of the file: riff has five notes and the first is muted, so four
    // remain.
    EXPECT_EQ ((int) read.regions[0].notes.size(), (int) zarn::domain::noteSpans (riff).size() - 1);

    // The next drag-out of the slot replaces the file.
    processor->setStepMutes (0, std::bitset<16>());
    Stage::settle();
    stage->drag (g, centreOf (0), outside, 8);
    juce::MemoryBlock again;
    file.loadFileAsData (again);
    const auto reread = zarn::midifile::read (again);
    ASSERT_EQ (reread.regions.size(), 1u);
    EXPECT_EQ ((int) reread.regions[0].notes.size(), (int) zarn::domain::noteSpans (riff).size());
}
