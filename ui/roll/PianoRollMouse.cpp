// The roll's mouse: where a press lands decides what it does (key column,
// band of step numbers, grid), and a grid press starts one gesture: paint,
// draw, move, resize, box select or moving several notes. Every drag step is
// heard at once through the drag's gesture; the release records at most one
// undo step, in the slot the drag began in. A drag whose slot changed under
// it (a slot switch, an undo, an edit from elsewhere) ends at once and writes
// nothing more.
// Also the move run that the Left and Right keys continue.

#include "ui/roll/PianoRoll.h"

#include "core/domain/Editing.h"
#include "core/domain/NoteShift.h"

#include <utility>

namespace
{
namespace domain = zarn::domain;

constexpr auto keyColumn = (float) zarn::ui::columns::keyColumn;

// A step outside 0..15 gives an empty set, so passing an anchor of -1 clears the selection instead
// of indexing out of range.
std::bitset<16> only (int step)
{
    std::bitset<16> s;
    if (step >= 0 && step < 16)
        s.set ((size_t) step);
    return s;
}

// Bit i stands for step i in both forms, so the 16 bits carry over unchanged.
domain::StepSet asSet (const std::bitset<16>& bits)
{
    return (domain::StepSet) bits.to_ulong();
}

// Returns -1 for an empty set, which is also the value the anchor uses for no note.
int lowestOf (const std::bitset<16>& bits)
{
    for (int i = 0; i < 16; ++i)
        if (bits[(size_t) i])
            return i;
    return -1;
}

/** The first step of the first span of p that covers step, else step. */
int noteStartAt (const domain::Pattern& p, int step)
{
    const auto span = domain::spanAt (p, step);
    return span.has_value() ? span->first : step;
}

/** How many offsets 0..r above the root are in the scale. */
int degreesUpTo (int r, domain::u16 mask)
{
    // The count includes r itself and wraps every octave. With mask 0x0AB5 (offsets 0, 2, 4, 5, 7,
    // 9, 11), r = 4 gives 3 and r = 12 gives 8. The difference of two counts is the number of
    // scale degrees between two rows, as dragMany uses it.
    int n = 0;
    for (int k = 0; k <= r; ++k)
        if (((static_cast<unsigned> (mask) >> static_cast<unsigned> (k % 12)) & 1u) != 0)
            ++n;
    return n;
}

// An empty mask counts as whole too. degreesUpTo would return 0 for every row of such a mask, so a
// move by degrees could never leave its row. Bits above the twelfth are ignored.
bool isWholeScale (domain::u16 mask)
{
    return (mask & 0x0FFFu) == 0 || (mask & 0x0FFFu) == 0x0FFFu;
}

} // namespace

juce::ModifierKeys PianoRoll::held (juce::ModifierKeys mods) const
{
    // The latch only adds the Alt flag to a copy of the modifiers. Code that should obey the latch
    // has to ask held() and not the event directly.
    return altLatched ? mods.withFlags (juce::ModifierKeys::altModifier) : mods;
}

void PianoRoll::setAltLatched (bool latched)
{
    // Repaints only on a real change, with a margin of 2 pixels around the pill.
    if (std::exchange (altLatched, latched) != latched)
        repaint (altLatchArea().expanded (2.0f).toNearestInt());
}

int PianoRoll::rowPitch (int row, int band, bool altHeld) const
{
    const int pitch = domain::pitchInBand (row, band, scale.root);
    // Alt inverts the fit setting: with fitNotes on it gives the raw pitch of the row, with
    // fitNotes off it snaps to the scale. The 48 matches the paint code, which draws pitches from
    // 49 up as unplayable.
    return fitNotes != altHeld ? scale.snap (pitch, 48) : pitch;
}

//==============================================================================
// Press

void PianoRoll::mouseDown (const juce::MouseEvent& e)
{
    if (! pointerGeometryUsable())
        return;

    // Cleared before the branches below, so a press on the keys or in the band of numbers leaves
    // no mode behind and mouseDrag then returns at once.
    dragMode = DragMode::none;
    grabKeyboardFocus();

    const bool popup = e.mods.isPopupMenu();
    // A popup press neither uses the latch nor spends it. Any other press marks it as in use, and
    // mouseUp then switches it off.
    latchInUse = altLatched && ! popup;
    const auto p = e.position;
    const auto mods = popup ? e.mods : held (e.mods);
    const auto header = headerHeight();
    // The lower bound is included and the upper one is not, so a press exactly at the bottom edge
    // belongs to no row.
    const bool overRows = p.y >= header && p.y < header + gridHeight();

    if (p.x < keyColumn)
    {
        if (! overRows)
            return;

        // With Alt, the key is split into its pills, and the x position picks the action.
        // keyActionAt also reports the row through its second argument.
        if (mods.isAltDown() && ! popup)
        {
            int row = -1;
            switch (keyActionAt (p, row))
            {
                case KeyAction::paint:
                    paintRow (row);
                    break;
                case KeyAction::fill:
                    fillRow (row, false);
                    break;
                case KeyAction::clear:
                    deleteRow (row);
                    break;
                case KeyAction::none:
                    break;
            }
            return;
        }

        const int row = degreeAt (p.y);
        if (popup)
            showRowMenu (row);
        else
            selectRow (row, mods.isShiftDown() || mods.isCommandDown());
        return;
    }

    if (! overSteps (p.x))
        return;

    if (p.y < header)
    {
        // The strip above the band belongs to the fold banner and takes no presses.
        if (p.y < bannerHeight())
            return;

        const int step = stepAt (p.x);
        if (popup)
        {
            showStepMenu (step);
        }
        else if (mods.isAltDown())
        {
            const auto bit = (domain::StepSet) (1u << step);
            // The step counts as locked only when all five sets hold its bit. For step 3 the bit
            // is 0x0008; if four sets have it and one lacks it, the AND is 0 and the click locks
            // the step instead of unlocking it.
            const bool whole = (locks.note & locks.accent & locks.slide & locks.tie & locks.octave & bit) != 0;
            auto newLocks = locks;
            newLocks.lockStep (step, ! whole);
            storeLocks (newLocks);
        }
        else
        {
            auto copy = pattern;
            // A click on a number makes that step the last one: the fifth number is step 4 and
            // sets a count of 5.
            copy.stepCount = juce::jlimit (1, 16, step + 1);
            processor.applyEdit (copy, "Set step count to " + juce::String (step + 1));
        }
        return;
    }

    if (! overRows)
        return;

    // Forgets any earlier press before this one decides whether its release may toggle a lock.
    lockOnReleaseStep = -1;
    const auto* hit = spanHit (p);
    if (hit != nullptr)
    {
        if (popup)
        {
            showNoteMenu (hit->first);
            return;
        }
        // Only noted here, because an Alt press on a note may still become a drag. mouseUp toggles
        // the lock if nothing moved.
        if (mods.isAltDown())
            lockOnReleaseStep = hit->first;
        if (mods.isShiftDown())
        {
            const auto first = (size_t) hit->first;
            // A flip to selected makes this note the anchor. If the anchor itself was flipped off,
            // pruneSelection moves the anchor to the lowest note still selected, or to -1 when
            // none is left. No drag starts from a Shift press on a note.
            selection.flip (first);
            if (selection[first])
                anchor = hit->first;
            else if (anchor == hit->first)
                pruneSelection();
            repaint();
            return;
        }
    }
    else if (popup)
    {
        showSelectMenu (p);
        return;
    }

    gridPress (e);
}

void PianoRoll::gridPress (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto mods = held (e.mods);
    const int column = stepAt (p.x);

    // The second click of a double click splits the note only if it lands in the same column and
    // the stored pattern is still the one the first release left. Any change in between makes it
    // an ordinary press.
    if (e.getNumberOfClicks() >= 2 && tieBreakArmed && tieBreakStep == column && processor.getPattern() == tieBreakAfter)
    {
        breakTie (e);
        return;
    }

    tieBreakArmed = false;
    // Remembered so that the release can tell whether the slot it writes a lock to is still in the
    // session this press began in.
    pressSession = processor.currentSession();
    // Draw, move and resize recompute each drag step from this copy, so notes the pointer passes
    // over come back once it has moved on.
    dragStartPattern = pattern;
    dragStartOctaves = stepOctaves;

    bool onRightEdge = false;
    const auto* span = spanUnder (p, onRightEdge);

    // Tested before the move cases, since the right edge is part of the note and would otherwise
    // start a move.
    if (span != nullptr && onRightEdge)
    {
        dragStep = span->first;
        anchor = dragStep;
        selection = only (dragStep);
        dragMode = DragMode::resize;
        beginDrag ("Resize note");
    }
    else if (span != nullptr && selection[(size_t) span->first] && selection.count() >= 2)
    {
        dragMode = DragMode::moveMany;
        // Must come before the copies below, since it may reset the run's base, extras and offset
        // that they read.
        continueOrStartMoveRun();
        moveManyStartPattern = moveRunBase;
        moveManyStartExtras = moveRunLastExtras;
        moveManyStartOffset = moveRunOffset;
        moveManyPressStep = column;
        moveManyPressRow = degreeAt (p.y);
        moveManyFirstStep = span->first;
        moveManyMoved = false;
        anchor = span->first;
        beginDrag ("Move notes");
    }
    else if (span != nullptr)
    {
        dragStep = span->first;
        anchor = dragStep;
        selection = only (dragStep);
        // Keeps the grabbed part of the note under the pointer. A note starting at step 4 and
        // grabbed at step 6 gives 2, so a pointer at step 9 puts its start at 7.
        grabOffset = column - dragStep;
        dragMode = DragMode::move;
        beginDrag ("Move note");
    }
    else if (! (mods.isShiftDown() && ! mods.isAltDown()))
    {
        startPaint (p, mods);
        return;
    }
    else
    {
        dragMode = DragMode::boxSelect;
        selectionBox = {};
        // Command keeps the present selection as the base to which the box adds. Without it the
        // box starts from nothing. No gesture is opened, since a selection changes no pattern.
        if (mods.isCommandDown())
        {
            boxBaseSelection = selection;
        }
        else
        {
            anchor = -1;
            selection.reset();
            boxBaseSelection.reset();
        }
    }
    repaint();
}

void PianoRoll::breakTie (const juce::MouseEvent& e)
{
    tieBreakArmed = false;
    const int step = tieBreakStep;
    // Worked out from the pattern and octaves before the first click, because that click's paint
    // may have changed both. The row comes from the second click.
    const auto bands = domain::effectiveBands (tieBreakBefore, tieBreakOctaves, scale.root);
    const auto pitch = rowPitch (degreeAt (e.position.y), bands[(size_t) step], held (e.mods).isAltDown());

    // One action of the session the first press began in: a restore since
    // ended it, and one now comes before or after, never between its calls.
    const bool recorded = std::exchange (tieBreakRecorded, false);
    processor.whileInSession (tieBreakSession,
                              [&]
                              {
                                  // Only the first press's own step is taken back: when it
                                  // recorded none, the newest "Paint notes" belongs to an
                                  // older gesture and stays.
                                  if (recorded && processor.canUndo() && processor.undoDescription() == "Paint notes")
                                      processor.undo();

                                  // The octaves return to their values before the first click,
                                  // matching tieBreakBefore, from which the split is made.
                                  stepOctaves = tieBreakOctaves;
                                  pushOctaves();
                                  anchor = step;
                                  selection = only (step);
                                  // Tells mouseDoubleClick, which follows the second click, to
                                  // leave the note alone. Otherwise the same double click would go
                                  // on to delete what it has just split.
                                  tieJustBroken = true;
                                  processor.applyEdit (domain::splitNoteAt (tieBreakBefore, step, (domain::u8) pitch), "Break tie");
                              });
}

void PianoRoll::startPaint (juce::Point<float> point, const juce::ModifierKeys& mods)
{
    dragStartPattern = pattern;
    dragStartOctaves = stepOctaves;
    dragMode = mods.isAltDown() ? DragMode::draw : DragMode::paint;
    beginDrag (dragMode == DragMode::draw ? "Draw note" : "Paint notes");

    const int step = stepAt (point.x);
    dragStep = lastPaintStep = step;

    const auto bands = domain::effectiveBands (dragStartPattern, stepOctaves, scale.root);
    // Pins the step to the band it is shown in now, so that repainting its pitch does not shift
    // the band under the pointer.
    stepOctaves[(size_t) step] = (std::int8_t) bands[(size_t) step];

    const auto pitch = rowPitch (degreeAt (point.y), bands[(size_t) step], mods.isAltDown());
    const auto result = domain::repitchAt (dragStartPattern, step, (domain::u8) pitch);

    const auto before = domain::spanAt (dragStartPattern, step);
    // Arms the tie break when the press falls in the column of a note longer than one step but on
    // another row. For a note on steps 2 to 5, a press at step 4 stores 4 as the place to split.
    if (before.has_value() && ! before->startsOnTie && before->last > before->first)
    {
        tieBreakArmed = true;
        tieBreakSession = pressSession;
        tieBreakStep = step;
        tieBreakBefore = dragStartPattern;
        tieBreakOctaves = dragStartOctaves;
        // Filled in by mouseUp, once it is known what the first click left behind.
        tieBreakAfter = {};
        tieBreakRecorded = false;
    }

    // The painted step may lie inside a longer note, so the anchor goes to the step where that
    // note starts.
    anchor = noteStartAt (result, step);
    selection = only (anchor);
    livePreview (result);
}

//==============================================================================
// Drag

void PianoRoll::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none || ! pointerGeometryUsable())
        return;

    const int column = stepAt (e.position.x);
    const bool alt = held (e.mods).isAltDown();
    // Command holds the row of the press, so a stroke stays level however the pointer wanders up
    // or down.
    const auto paintY = e.mods.isCommandDown() ? e.mouseDownPosition.y : e.position.y;

    switch (dragMode)
    {
        case DragMode::paint:
        {
            const int row = degreeAt (paintY);
            auto working = pattern;
            // Still in the same column, so only the pitch of this step follows the pointer.
            if (column == lastPaintStep)
            {
                const auto bands = domain::effectiveBands (pattern, stepOctaves, scale.root);
                working = domain::repitchAt (pattern, column, (domain::u8) rowPitch (row, bands[(size_t) column], alt));
            }
            else
            {
                const int direction = column > lastPaintStep ? 1 : -1;
                // A quick pointer can skip columns between two events, so each one in between is
                // painted too: from 3 to 6 it does steps 4, 5 and 6. The loop ends because the
                // direction always leads to column.
                for (int s = lastPaintStep + direction;; s += direction)
                {
                    // Read again for every step, since the step painted just before may change the
                    // bands of those after it.
                    const auto bands = domain::effectiveBands (working, stepOctaves, scale.root);
                    stepOctaves[(size_t) s] = (std::int8_t) bands[(size_t) s];
                    working = domain::repitchAt (working, s, (domain::u8) rowPitch (row, bands[(size_t) s], alt));
                    if (s == column)
                        break;
                }
                lastPaintStep = column;
            }
            anchor = noteStartAt (working, column);
            selection = only (anchor);
            livePreview (working);
            break;
        }

        case DragMode::draw:
        {
            stepOctaves = dragStartOctaves;
            const int band = domain::effectiveBands (dragStartPattern, dragStartOctaves, scale.root)[(size_t) dragStep];
            stepOctaves[(size_t) dragStep] = (std::int8_t) band;
            const auto pitch = (domain::u8) rowPitch (degreeAt (paintY), band, alt);
            // The note is painted afresh and stretched from the drag's first state. A pointer left
            // of the start gives dragStep as the end, so the note never gets shorter than one
            // step.
            livePreview (domain::resizeNote (domain::paintNote (dragStartPattern, dragStep, pitch), dragStep, juce::jmax (column, dragStep)));
            break;
        }

        case DragMode::move:
        {
            const int band = domain::effectiveBands (dragStartPattern, dragStartOctaves, scale.root)[(size_t) dragStep];
            const int row = degreeAt (e.position.y);
            // While the row is unchanged, the note keeps the pitch it plays. Going through
            // rowPitch could snap an off-scale note during a purely sideways move.
            const auto pitch = row == degreeAt (e.mouseDownPosition.y)
                                   ? domain::played (dragStartPattern)[(size_t) dragStep].pitch
                                   : (domain::u8) rowPitch (row, band, alt);
            // Clamps the start to the grid: grabbed 2 steps in, a pointer at step 1 gives -1,
            // which becomes 0.
            const int target = juce::jlimit (0, 15, column - grabOffset);
            // Starts again from the first octaves, so only the present target carries the moved
            // band and the columns crossed on the way get theirs back.
            stepOctaves = dragStartOctaves;
            stepOctaves[(size_t) target] = (std::int8_t) band;
            anchor = target;
            selection = only (target);
            livePreview (domain::moveNote (dragStartPattern, dragStep, target, pitch));
            break;
        }

        case DragMode::resize:
            livePreview (domain::resizeNote (dragStartPattern, dragStep, column));
            break;

        case DragMode::boxSelect:
        {
            const auto a = e.mouseDownPosition;
            const auto b = e.position;
            // Sorting the corners lets the box be dragged in any direction.
            selectionBox = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (a.x, b.x), juce::jmin (a.y, b.y), juce::jmax (a.x, b.x), juce::jmax (a.y, b.y));
            // Built anew on each event, so notes that the box no longer touches drop out while
            // those of the base stay.
            selection = boxBaseSelection;
            anchor = lowestOf (selection);
            for (const auto& span : spans)
            {
                // A tie that continues no note cannot be selected, the same rule pruneSelection
                // applies.
                if (span.startsOnTie || ! spanBounds (span).intersects (selectionBox))
                    continue;
                selection.set ((size_t) span.first);
                if (anchor < 0)
                    anchor = span.first;
            }
            repaint();
            break;
        }

        case DragMode::moveMany:
            dragMany (e);
            break;

        case DragMode::none:
            break;
    }
}

void PianoRoll::dragMany (const juce::MouseEvent& e)
{
    const bool alt = held (e.mods).isAltDown();
    const int column = stepAt (e.position.x);
    const int row = degreeAt (e.position.y);
    // Counted from the run's base and not from the last event. With a run already 2 steps along, a
    // press at 5 and the pointer at 8 give 5.
    const int shift = moveManyStartOffset + column - moveManyPressStep;
    const auto runSelection = asSet (moveRunBaseSelection);

    // Every event starts from the untouched base, so notes that wrap or collide on the way are not
    // lost when the pointer comes back.
    auto base = moveRunBase;
    if (alt || isWholeScale (scale.mask))
    {
        if (row != moveManyPressRow)
            base = domain::transposeNotes (base, runSelection, row - moveManyPressRow);
    }
    else
    {
        // Turns the row distance into scale degrees. In a major scale, rows 4 and 7 count 3 and 5
        // degrees, so the notes move up 2 degrees and not 3 semitones.
        const int n = degreesUpTo (row, scale.mask) - degreesUpTo (moveManyPressRow, scale.mask);
        for (int i = 0; i < std::abs (n); ++i)
        {
            // Moves one degree at a time, so the group stops at the last step that still changed
            // something.
            const auto next = domain::transposeNotesByDegree (base, runSelection, scale, n > 0 ? 1 : -1);
            if (next == base)
                break;
            base = next;
        }
    }

    // Holds the vertical move without the sideways shift. On release it becomes the run's base,
    // while the shift lives on in moveRunOffset.
    moveManyStartPattern = base;
    const auto result = domain::shiftNotes (base, moveRunBaseExtras.octaves, moveRunBaseExtras.locks, scale.root, runSelection, shift, alt);

    moveManyMoved = moveManyMoved || column != moveManyPressStep || row != moveManyPressRow;
    // Only with Alt do the locks travel with the notes. Otherwise they stay as they were at the
    // start of the run, as the mutes do in both cases.
    moveManyStartExtras = { result.octaves, alt ? result.locks : moveRunBaseExtras.locks, moveRunBaseExtras.mutes };
    moveRunOffset = shift;

    selection = result.selection;
    const int length = domain::shiftWrapLength (moveRunBase, runSelection);
    // Finds where the grabbed note went, with wrap-around. With length 16, first step 3, a press
    // at 4 and the pointer at 0, the result is -1 mod 16 = 15. If that step is not selected, the
    // anchor takes the lowest one.
    const int grabbed = domain::floorMod (column + moveManyFirstStep - moveManyPressStep, length);
    anchor = selection[(size_t) grabbed] ? grabbed : lowestOf (selection);

    // Set before livePreview, which sends stepOctaves along with the pattern.
    stepOctaves = result.octaves;
    livePreview (result.pattern);
    repaint();
}

//==============================================================================
// Release

void PianoRoll::mouseUp (const juce::MouseEvent&)
{
    // The latch served this press.
    if (std::exchange (latchInUse, false))
        setAltLatched (false);

    // A release ends whatever gesture runs, whatever the size: what it heard
    // live is recorded.
    if (lockOnReleaseStep >= 0)
    {
        const int step = lockOnReleaseStep;
        lockOnReleaseStep = -1;

        // Only a press that moved nothing toggles the lock. A single note is judged by its pattern
        // and a group by moveManyMoved; if something did move, the release goes on below as a
        // normal drag.
        if ((dragMode == DragMode::move && pattern == dragStartPattern) || (dragMode == DragMode::moveMany && ! moveManyMoved))
        {
            dragMode = DragMode::none;
            const auto span = domain::spanAt (pattern, step);
            if (! span.has_value())
                return;

            // The pressed note's first step decides for the whole note, so after the loop all its
            // steps agree even if they were mixed before.
            const bool locked = domain::stepInSet (locks.note, step);
            for (int s = juce::jmax (span->first, 0); s <= juce::jmin (span->last, 15); ++s)
            {
                const auto bit = (domain::StepSet) (1u << s);
                locks.note = locked ? (domain::StepSet) (locks.note & ~bit) : (domain::StepSet) (locks.note | bit);
            }
            // The lock goes into the slot the press began in, unless a
            // restore has replaced its session since.
            const auto lockBegun = locks;
            if (! processor.whileInSession (pressSession,
                                            [&]
                                            {
                                                // The gesture is closed first, so the lock is
                                                // written on its own and not as part of a drag.
                                                processor.endGesture (std::exchange (gesture, 0));
                                                processor.setStepLocks (processor.getCurrentSlot(), lockBegun);
                                            }))
            {
                // The session is gone: the gesture number no longer means anything, and the locks
                // changed above are replaced by those of the current slot.
                gesture = 0;
                locks = processor.getStepLocks (processor.getCurrentSlot());
            }
            repaint();
            return;
        }
    }

    const bool painted = dragMode == DragMode::paint || dragMode == DragMode::draw;
    if (tieBreakArmed)
    {
        tieBreakAfter = pattern;
        // Compared before the gesture ends. If the paint changed nothing there is no step of its
        // own to undo, and breakTie must not take one back.
        if (painted)
            tieBreakRecorded = processor.getPattern() != dragStartPattern;
    }

    switch (dragMode)
    {
        case DragMode::paint:
            processor.endGesture (std::exchange (gesture, 0), "Paint notes");
            break;
        case DragMode::draw:
            processor.endGesture (std::exchange (gesture, 0), "Draw note");
            break;
        case DragMode::move:
            processor.endGesture (std::exchange (gesture, 0), "Move note");
            break;
        case DragMode::resize:
            processor.endGesture (std::exchange (gesture, 0), "Resize note");
            break;
        case DragMode::boxSelect:
            selectionBox = {};
            repaint();
            break;
        case DragMode::moveMany:
            if (moveManyMoved)
            {
                const auto moved = pattern;
                const auto extras = moveManyStartExtras;
                // Sent while the gesture is still open, so that the locks and the pattern belong
                // to the same move. The exchange on the next line zeroes the number.
                processor.setLocksLive (gesture, extras.locks);
                processor.endGesture (std::exchange (gesture, 0), "Move notes");
                // Leaves the run ready to go on: the next drag or arrow key compares the current
                // state with these values and, if they match, starts from the base and not from
                // the moved result.
                moveRunBase = moveManyStartPattern;
                moveRunLast = moved;
                moveRunLastExtras = extras;
                moveRunLastSelection = selection;
            }
            else
            {
                anchor = moveManyFirstStep;
                selection = only (anchor);
                repaint();
            }
            break;
        case DragMode::none:
            break;
    }

    // Closes what the switch left open, such as a group press that never moved. Where a case has
    // already ended its gesture, the number here is 0.
    processor.endGesture (std::exchange (gesture, 0));
    dragMode = DragMode::none;
    countHidden();
}

void PianoRoll::beginDrag (const juce::String& label)
{
    // Ends a gesture that may still be open before the member is overwritten with the new number.
    processor.endGesture (gesture);
    gesture = processor.beginGesture (label);
}

void PianoRoll::dropDrag()
{
    // The slot or its pattern changed under the drag: it ends here, and the
    // roll shows the slot as it is now.
    gesture = 0;
    dragMode = DragMode::none;
    tieBreakArmed = false;
    lockOnReleaseStep = -1;
    selectionBox = {};
    pattern = processor.getPattern();
    // The spans must be rebuilt from the reloaded pattern before pruneSelection, which keeps only
    // steps where one of them starts.
    spans = domain::noteSpans (pattern);
    stepOctaves = processor.getStepOctaves (processor.getCurrentSlot());
    pruneSelection();
    countHidden();
    repaint();
}

void PianoRoll::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Taken and cleared first, so the flag holds back exactly one double click.
    const bool justBroken = tieJustBroken;
    tieJustBroken = false;
    if (justBroken || ! pointerGeometryUsable())
        return;

    const auto p = e.position;
    const auto header = headerHeight();
    if (! overSteps (p.x) || p.y < header || p.y >= header + gridHeight())
        return;

    if (const auto* hit = spanHit (p))
    {
        const int first = hit->first;
        // Cleared before the edit, so no selected step or anchor refers to the deleted note.
        anchor = -1;
        selection.reset();
        processor.applyEdit (domain::deleteNote (pattern, first), "Delete note");
    }
}

//==============================================================================
// Shared with the keys

void PianoRoll::continueOrStartMoveRun()
{
    const auto extras = processor.currentExtras();
    // A run goes on only while pattern, selection and locks are exactly as its last move left
    // them. Any other edit or selection starts a new one, because shifting the old base would
    // throw that change away.
    if (moveRunActive && pattern == moveRunLast && selection == moveRunLastSelection && extras.locks == moveRunLastExtras.locks)
        return;

    moveRunActive = true;
    // Base and last start out equal. From here on the moves are computed from the base, while last
    // only serves the comparison above.
    moveRunBase = moveRunLast = pattern;
    moveRunBaseExtras = moveRunLastExtras = extras;
    moveRunBaseSelection = moveRunLastSelection = selection;
    moveRunOffset = 0;
}

void PianoRoll::livePreview (const domain::Pattern& p)
{
    // Sent even when the pattern stays the same, since a drag can change the octaves alone. A
    // refusal means the gesture no longer fits the slot, and the drag is dropped before anything
    // else is written.
    if (! processor.setOctavesLive (gesture, stepOctaves))
    {
        dropDrag();
        return;
    }
    if (p == pattern)
        return;

    if (! processor.setPatternLive (gesture, p))
    {
        dropDrag();
        return;
    }
    // Members change only after the processor has accepted the pattern, so the roll never shows a
    // state that was refused.
    pattern = p;
    spans = domain::noteSpans (p);
    repaint();
}

void PianoRoll::pruneSelection()
{
    // Keeps only selected steps on which a real note starts. The spans have to be up to date
    // before the call.
    std::bitset<16> kept;
    for (const auto& span : spans)
        if (! span.startsOnTie && selection[(size_t) span.first])
            kept.set ((size_t) span.first);
    selection = kept;

    // An anchor outside the remaining selection moves to its lowest step, or to -1 when nothing is
    // selected.
    if (anchor >= 0 && (anchor > 15 || ! selection[(size_t) anchor]))
        anchor = lowestOf (selection);
}

void PianoRoll::pushOctaves()
{
    processor.setStepOctaves (processor.getCurrentSlot(), stepOctaves);
}
