// The octave grid in the pattern page, under real clicks and drags: cells
// move whole notes by octaves or set a rest's band, drags set a run, the
// arrow keys move the pattern and grey at the limits, the "all" pills, the
// die and the menus put every step in one band, and locks are no undo steps.
// Screenshots: <build>/screenshots/octave-grid*.png

#include "LanesFixture.h"

using namespace kelvane::lanestest;

namespace
{
class OctaveGridTest : public LanesTest
{
};

zarn::domain::Bands bandsOf (std::initializer_list<int> first, int rest = zarn::domain::unsetBand)
{
    zarn::domain::Bands b {};
    b.fill ((std::int8_t) rest);
    int i = 0;
    for (auto v : first)
        b[(size_t) i++] = (std::int8_t) v;
    return b;
}

} // namespace

TEST_F (OctaveGridTest, RowsShowTheBandsThatMeetC0ToC4ForTheRoot)
{
    EXPECT_EQ (grid().bandOfRow (0), 4);
    EXPECT_EQ (grid().bandOfRow (4), 0);
    EXPECT_EQ (OctaveGrid::bandName (0, 2), "C2");

    setRoot (3);
    EXPECT_EQ (grid().bandOfRow (0), 3);
    EXPECT_EQ (grid().bandOfRow (4), -1);
    EXPECT_EQ (OctaveGrid::bandName (3, -1), "D#-1");

    // D#0 sits in band 0 of D#; a click on band -1 has no room for it
    // (below C0) and changes nothing, band 1 takes it up an octave.
    load (patternFrom ("3"));
    Stage stage (*page);
    stage.click (grid(), cell (0, -1));
    EXPECT_EQ (slot(), "3");
    stage.click (grid(), cell (0, 1));
    EXPECT_EQ (slot(), "15");
    Stage::saveScreenshot (grid(), "octave-grid-root-d-sharp");
}

TEST_F (OctaveGridTest, ACellMovesTheWholeNoteAndARestCellOnlyItsBand)
{
    load (patternFrom ("24 - - . 30"));
    Stage stage (*page);

    // A rest: only its band, no undo step.
    stage.click (grid(), cell (3, 1));
    EXPECT_EQ (slot(), "24 - - . 30");
    EXPECT_EQ (octaves()[3], 1);
    EXPECT_FALSE (processor->canUndo());

    // A tie step of the note: the whole note moves, all its steps in band 3.
    stage.click (grid(), cell (1, 3));
    EXPECT_EQ (slot(), "36 - - . 30");
    EXPECT_EQ (octaves()[0], 3);
    EXPECT_EQ (octaves()[2], 3);
    EXPECT_EQ (label(), "Octave");

    // F#2 has no room in band 4 (it would be F#4, above C4): nothing at all.
    const auto before = octaves();
    stage.click (grid(), cell (4, 4));
    EXPECT_EQ (slot(), "36 - - . 30");
    EXPECT_EQ (octaves(), before);

    processor->undo();
    settle();
    EXPECT_EQ (slot(), "24 - - . 30");
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (OctaveGridTest, ADragSetsEachStepPassedAndShiftKeepsThePressedBand)
{
    load (patternFrom (""));
    Stage stage (*page);

    // Over rests along band 3: every step passed, and no undo step.
    stage.drag (grid(), cell (0, 3), cell (5, 3), 3);
    EXPECT_EQ (octaves(), bandsOf ({ 3, 3, 3, 3, 3, 3 }));
    EXPECT_FALSE (processor->canUndo());

    // Each step takes the band under the pointer.
    stage.drag (grid(), cell (6, 0), cell (7, 4), 1);
    EXPECT_EQ (octaves()[6], 0);
    EXPECT_EQ (octaves()[7], 4);

    // With Shift held at the press, the pressed band wherever the pointer goes.
    stage.holdKeys (juce::ModifierKeys::shiftModifier);
    stage.drag (grid(), cell (8, 1), cell (11, 4), 4);
    stage.releaseKeys();
    for (int s = 8; s <= 11; ++s)
        EXPECT_EQ (octaves()[(size_t) s], 1) << "step " << s + 1;
    EXPECT_FALSE (processor->canUndo());

    // Notes move while the drag lasts; the release is one undo step.
    load (patternFrom ("24 . 26 - 28"));
    stage.drag (grid(), cell (0, 3), cell (4, 3), 4);
    EXPECT_EQ (slot(), "36 . 38 - 40");
    EXPECT_EQ (label(), "Octave");
    processor->undo();
    settle();
    EXPECT_EQ (slot(), "24 . 26 - 28");
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (OctaveGridTest, ArrowKeysGreyWhenANoteHasNoRoom)
{
    const struct
    {
        const char* pattern;
        bool up, down;
    } cases[] = {
        { "", false, false },
        { "- - 24", true, true }, // a tie that continues nothing is no note
        { "- -", false, false },
        { "12 36", true, true },
        { "12 37", false, true },
        { "11 36", true, false },
        { "48", false, true },
    };
    for (const auto& c : cases)
    {
        load (patternFrom (c.pattern));
        EXPECT_EQ (grid().octaveUp.isEnabled(), c.up) << c.pattern;
        EXPECT_EQ (grid().octaveDown.isEnabled(), c.down) << c.pattern;
    }
}

TEST_F (OctaveGridTest, ArrowKeysMoveThePatternWithItsBandsAsOneUndoStep)
{
    load (patternFrom ("24 - 31 . 12"));
    Stage stage (*page);

    // Each key acts on the grid's copy, which the page's refresh brings.
    stage.click (grid().octaveUp);
    settle();
    EXPECT_EQ (slot(), "36 - 43 . 24");
    EXPECT_EQ (label(), "Pattern octave up");
    EXPECT_EQ (octaves(), bandsOf ({ 3, 3, 3, 3, 2 }, 2));
    EXPECT_FALSE (grid().octaveUp.isEnabled()) << "G3 has no octave above it";

    // A greyed key does nothing.
    stage.click (grid().octaveUp);
    settle();
    EXPECT_EQ (slot(), "36 - 43 . 24");

    stage.click (grid().octaveDown);
    settle();
    stage.click (grid().octaveDown);
    settle();
    EXPECT_EQ (slot(), "12 - 19 . 0");
    EXPECT_EQ (label(), "Pattern octave down");
    EXPECT_FALSE (grid().octaveDown.isEnabled());

    // Undo brings back the pattern and its bands (the notes' steps only:
    // the rests had none).
    processor->undo();
    processor->undo();
    processor->undo();
    settle();
    EXPECT_EQ (slot(), "24 - 31 . 12");
    EXPECT_EQ (octaves(), bandsOf ({ 2, 2, 2, zarn::domain::unsetBand, 1 }));
}

TEST_F (OctaveGridTest, AltOnABandsAllPillPutsEveryStepThereWhereItFits)
{
    load (patternFrom ("24 . 28 . 47"));
    Stage stage (*page);
    stage.holdKeys (juce::ModifierKeys::altModifier);

    // Beside the pill: nothing.
    stage.click (grid(), nameRow (3, 60.0f));
    EXPECT_FALSE (processor->canUndo());

    stage.click (grid(), nameRow (3, 34.0f));
    EXPECT_EQ (slot(), "36 . 40 . 47");
    EXPECT_EQ (label(), "All steps to C3");
    EXPECT_EQ (octaves(), bandsOf ({}, 3));

    // In band 4 only C fits: E4 and B4 would be above C4.
    stage.moveTo (grid(), nameRow (4, 34.0f));
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return grid().altMode->altDown && grid().hoverOnAll; }));
    Stage::saveScreenshot (grid(), "octave-grid-alt-all");
    EXPECT_TRUE (grid().getTooltip().startsWith ("Alt (or right-click the octave's name): \"all\" puts every step in C4"));
    stage.click (grid(), nameRow (4, 34.0f));
    stage.releaseKeys();
    EXPECT_EQ (slot(), "48 . 40 . 47");
    EXPECT_EQ (label(), "All steps to C4");
}

TEST_F (OctaveGridTest, TheDieRandomizesAndResetsToTheHomeRow)
{
    load (patternFrom ("36 . 12 - 40"));
    Stage stage (*page);

    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (grid().die);
    stage.releaseKeys();
    EXPECT_EQ (slot(), "24 . 24 - 28");
    EXPECT_EQ (label(), "Octaves to the home row");
    EXPECT_EQ (octaves(), bandsOf ({}, 2));

    processor->undo();
    settle();
    EXPECT_EQ (describe (grid().dieMenu()), (Lines { "1 Reset octaves: every step to C2, the home row" }));
    auto* menu = rightClick (stage, grid().die, { 5.0f, 5.0f });
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "octave-grid-menu-die");
    chooseEntry (stage, *menu, 0);
    EXPECT_EQ (slot(), "24 . 24 - 28");
    EXPECT_EQ (label(), "Octaves to the home row");

    // A plain click runs the page's randomizer.
    processor->undo();
    settle();
    stage.click (grid().die);
    EXPECT_EQ (label(), "Randomize octaves");
}

TEST_F (OctaveGridTest, TheBandMenuPutsEveryStepThereOrLetsTheRandomizerUseIt)
{
    // Bands 1 to 3 are allowed at first.
    EXPECT_EQ (describe (grid().bandMenu (1)), (Lines { "# Octave C1", "1 Put every step in C1 (notes move by octaves)", "2 Don't let the randomizer use C1" }));
    EXPECT_EQ (describe (grid().bandMenu (0))[2], "2 Let the randomizer use C0");

    load (patternFrom ("24 . 38"));
    Stage stage (*page);
    auto* menu = rightClick (stage, grid(), nameRow (1, 40.0f));
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "octave-grid-menu-band");
    chooseEntry (stage, *menu, 1);
    EXPECT_EQ (slot(), "12 . 14");
    EXPECT_EQ (label(), "Every step to C1");

    menu = rightClick (stage, grid(), nameRow (0, 40.0f));
    ASSERT_NE (menu, nullptr);
    chooseEntry (stage, *menu, 2);
    EXPECT_EQ (processor->getEditorSettings().randomOctaves, 28 | 2);
}

TEST_F (OctaveGridTest, OctaveAndWholeStepLocksAreNoUndoSteps)
{
    load (patternFrom ("24 26 28"));
    Stage stage (*page);

    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (grid(), cell (1, 2));
    stage.releaseKeys();
    EXPECT_EQ (locks().octave, stepsOf ({ 1 }));
    EXPECT_EQ (locks().note, 0);

    auto* menu = rightClick (stage, grid(), cell (1, 0));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (describe (grid().stepMenu (grid().stepMenuState (1))),
               (Lines { "# Step 2", "1 Lock octave (the randomizer keeps the note in it) [ticked]", "2 Lock the whole step (note, octave, accent, slide, tie)" }));
    Stage::saveScreenshot (*menu, "octave-grid-menu-step");
    chooseEntry (stage, *menu, 2);
    zarn::domain::StepLocks whole;
    whole.lockStep (1, true);
    EXPECT_EQ (locks(), whole);

    menu = rightClick (stage, grid(), cell (1, 0));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (describe (grid().stepMenu (grid().stepMenuState (1)))[2], "2 Lock the whole step (note, octave, accent, slide, tie) [ticked]");
    chooseEntry (stage, *menu, 2);
    EXPECT_EQ (locks(), zarn::domain::StepLocks {});

    menu = rightClick (stage, grid(), cell (2, 0));
    ASSERT_NE (menu, nullptr);
    chooseEntry (stage, *menu, 1);
    EXPECT_EQ (locks().octave, stepsOf ({ 2 }));

    EXPECT_FALSE (processor->canUndo());
    EXPECT_EQ (slot(), "24 26 28");
}

TEST_F (OctaveGridTest, ADrawnGridShowsNotesTiesRestsLocksAndTheEnd)
{
    auto p = patternFrom ("24 - - 31 . 40 45 - 12 . 48 0 15 . 24");
    p.stepCount = 14;
    load (p);
    zarn::domain::StepLocks l;
    l.octave = stepsOf ({ 6 });
    setLocks (l);
    page->octaveGrid.playheadStep = 4;
    grid().repaint();

    const auto image = Stage::render (grid());
    Stage::saveScreenshot (grid(), "octave-grid", 2.0f);

    // A note's first cell in its band's colour; a rest's band only outlined.
    const auto at = [this, &image] (int step, int band, float dx)
    {
        const auto c = cell (step, band);
        return image.getPixelAt ((int) (80.0f + columnWidth() * (float) step + dx), (int) c.y);
    };
    EXPECT_EQ (at (3, 2, 7.0f), zarn::ui::style::octaveColour (2));
    EXPECT_EQ (at (4, 2, 12.0f), zarn::ui::style::octaveCell);
    EXPECT_EQ (at (11, 0, 7.0f), zarn::ui::style::octaveColour (0));
}
