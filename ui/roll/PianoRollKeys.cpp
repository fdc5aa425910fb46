// The roll's keys: they act on the selected notes (the anchor note first).
// Each key that changes something is one undo step; keys the roll leaves
// alone (among them Cmd+Z and Shift+Cmd+Z) travel on to the window.

#include "ui/roll/PianoRoll.h"

#include "core/domain/Editing.h"
#include "core/domain/NoteShift.h"

namespace
{
namespace domain = zarn::domain;

domain::StepSet asSet (const std::bitset<16>& bits)
{
    // Step n is bit n in both forms, so steps 0 and 3 selected give 1 + 8 = 9.
    return (domain::StepSet) bits.to_ulong();
}

// An empty set gives -1, the same value the anchor takes when there is no anchor note.
int lowestOf (const std::bitset<16>& bits)
{
    for (int i = 0; i < 16; ++i)
        if (bits[(size_t) i])
            return i;
    return -1;
}

/** The letter a key types, lower case; 0 for none. Ctrl turns the typed
    character into a control code on some platforms, so the key code stands
    in for it there. */
juce::juce_wchar letterOf (const juce::KeyPress& key)
{
    // The typed character is tried first, so the keyboard layout decides the letter. Lower-casing
    // makes Shift+T match 't' as well.
    const auto typed = key.getTextCharacter();
    if (juce::CharacterFunctions::isLetter (typed))
        return juce::CharacterFunctions::toLowerCase (typed);

    const auto code = key.getKeyCode();
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
        return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
    return 0;
}

} // namespace

bool PianoRoll::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    const auto letter = letterOf (key);

    // A latch from a menu serves the next arrow, whether it uses it (Left or
    // Right moving notes) or not: it never waits for a later one.
    const bool arrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey
                       || code == juce::KeyPress::rightKey;
    // The latch is read before it is cleared, because the Left and Right branch still needs it.
    // Clearing it ahead of the anchor check means an arrow pressed with no note selected uses it
    // up too.
    const bool latched = arrow && altLatched;
    if (latched)
        setAltLatched (false);

    // Stands before the anchor check because it has to work with nothing selected. Shift+Cmd+A
    // fails this test and ends in a return of false.
    if (letter == 'a' && mods.isCommandDown() && ! mods.isShiftDown())
    {
        selectAll();
        return true;
    }

    const domain::NoteSpan* anchorNote = nullptr;
    for (const auto& span : spans)
    {
        if (span.first == anchor)
        {
            anchorNote = &span;
            break;
        }
    }
    // The remaining keys need an anchor that is the first step of a note in spans. Without one
    // they are handed on, Delete and the arrows included.
    if (anchorNote == nullptr)
        return false;

    const auto count = (int) selection.count();
    const auto selected = asSet (selection);

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const int d = code == juce::KeyPress::upKey ? 1 : -1;
        // Left and Right shift a saved base pattern afresh, so a pitch change made between two
        // moves has to reach that base as well. That holds while pattern and selection are still
        // what the last move left; otherwise the base belongs to an older state and is left alone.
        const bool runLive = moveRunActive && pattern == moveRunLast && selection == moveRunLastSelection;
        const auto runSelection = asSet (moveRunBaseSelection);

        domain::Pattern result = pattern;
        domain::Pattern runBase = moveRunBase;
        juce::String action;

        if (mods.isShiftDown())
        {
            action = d > 0 ? "Octave up" : "Octave down";
            const auto moved = domain::transposeNotes (pattern, selected, 12 * d);
            const int before = domain::played (pattern)[(size_t) anchor].pitch & 0x7F;
            const int after = domain::played (moved)[(size_t) anchor].pitch & 0x7F;
            // The octave is taken whole or not at all, judged by the anchor note. From 60 to 72 is
            // 12 and counts; 120 to 127 would be 7, so result stays equal to pattern and keyEdit
            // makes no edit.
            if (after - before == 12 * d)
            {
                result = moved;
                runBase = domain::transposeNotes (moveRunBase, runSelection, 12 * d);
                // The bands are read from the pattern before the move and d is added, so a
                // selected step in band 2 going up is stored as 3.
                const auto bands = domain::effectiveBands (pattern, stepOctaves, scale.root);
                for (int k = 0; k < 16; ++k)
                    if (selection[(size_t) k])
                        stepOctaves[(size_t) k] = (std::int8_t) (bands[(size_t) k] + d);
                processor.setStepOctaves (processor.getCurrentSlot(), stepOctaves);
            }
        }
        else if (processor.getEditorSettings().byDegree)
        {
            action = d > 0 ? "Up a degree" : "Down a degree";
            result = domain::transposeNotesByDegree (pattern, selected, scale, d);
            runBase = domain::transposeNotesByDegree (moveRunBase, runSelection, scale, d);
        }
        else
        {
            action = d > 0 ? "Up a semitone" : "Down a semitone";
            result = domain::transposeNotes (pattern, selected, d);
            runBase = domain::transposeNotes (moveRunBase, runSelection, d);
        }

        // Base and last result change together, since the next Up or Down compares pattern with
        // moveRunLast to see whether the run still holds.
        if (runLive && result != pattern)
        {
            moveRunBase = runBase;
            moveRunLast = result;
        }

        keyEdit (result, (count <= 1 ? "Note: " : "Notes: ") + action, anchor);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // Notes are taken out of one copy, so the whole deletion arrives as a single edit. The
        // count was read before the selection is emptied, which keeps the label's singular or
        // plural right.
        auto working = pattern;
        for (int k = 0; k < 16; ++k)
            if (selection[(size_t) k])
                working = domain::deleteNote (working, k);
        anchor = -1;
        selection.reset();
        keyEdit (working, count <= 1 ? "Delete note" : "Delete notes", -1);
        return true;
    }

    if (! mods.isCommandDown())
    {
        if (letter == 'a' || letter == 's')
        {
            const bool accent = letter == 'a';
            // The anchor decides the new value for the whole selection, so a mixed group ends up
            // alike: with the anchor accented and two others plain, A leaves three plain notes.
            const auto at = domain::played (pattern)[(size_t) anchor];
            const bool value = ! (accent ? at.accent : at.slide);

            auto working = pattern;
            for (int k = 0; k < 16; ++k)
            {
                if (! selection[(size_t) k])
                    continue;
                // The flag is written to the entry that noteIndex names, not to steps[k]. Selected
                // steps that play no note are skipped.
                const auto step = domain::played (working)[(size_t) k];
                if (step.kind != domain::Played::note || step.noteIndex < 0 || step.noteIndex > 15)
                    continue;
                auto& entry = working.steps[(size_t) step.noteIndex];
                (accent ? entry.accent : entry.slide) = value;
            }
            keyEdit (working, accent ? "Accent" : "Slide", anchor);
            return true;
        }

        if (letter == 'm' && ! mods.isAltDown())
        {
            // One muted step is enough for the anchor note to count as muted, so a partly muted
            // note is unmuted in full first.
            bool anchorMuted = false;
            for (int s = anchorNote->first; s <= anchorNote->last; ++s)
                anchorMuted = anchorMuted || mutes[(size_t) s];

            auto newMutes = mutes;
            for (const auto& span : spans)
            {
                if (! selection[(size_t) span.first])
                    continue;
                for (int s = span.first; s <= span.last; ++s)
                    newMutes.set ((size_t) s, ! anchorMuted);
            }
            if (newMutes == mutes)
                return true;

            // Goes through storeMutes because the pattern itself is unchanged, and keyEdit would
            // drop the edit for that reason.
            storeMutes (newMutes, anchorMuted ? (count <= 1 ? "Unmute note" : "Unmute notes") : (count <= 1 ? "Mute note" : "Mute notes"));
            return true;
        }

        if (letter == 't')
        {
            auto working = pattern;
            // Runs from the last step down, so a note gets its turn before an earlier selected one
            // can grow over its start. Going up, a note on 4 could cover one on 5, and the check
            // on span->first would then skip it.
            for (int s = 15; s >= 0; --s)
            {
                if (! selection[(size_t) s])
                    continue;
                const auto span = domain::spanAt (working, s);
                if (! span.has_value() || span->first != s)
                    continue;
                // A one-step note grows and a longer one shrinks: 4-4 becomes 4-5, 4-6 becomes
                // 4-5. A one-step note on step 15 has no room and stays.
                if (span->last == span->first)
                {
                    if (s < 15)
                        working = domain::resizeNote (working, s, s + 1);
                }
                else
                {
                    working = domain::resizeNote (working, s, span->last - 1);
                }
            }
            keyEdit (working, "Tie", anchor);
            return true;
        }
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const int d = code == juce::KeyPress::leftKey ? -1 : 1;

        if (! mods.isShiftDown())
        {
            const bool alt = mods.isAltDown() || latched;
            // The shift is worked out from the run's base with the summed offset, not from the
            // last result, so notes covered on the way come back. Three Rights and a Left shift
            // the base by 2.
            continueOrStartMoveRun();
            moveRunOffset += d;
            const auto runSelection = asSet (moveRunBaseSelection);
            const auto result = domain::shiftNotes (moveRunBase, moveRunBaseExtras.octaves, moveRunBaseExtras.locks, scale.root, runSelection, moveRunOffset, alt);

            // floorMod keeps the step in range when moving left: with a length of 16, anchor 0 and
            // d -1 give 15, where % would give -1. If the moved selection lacks that step, its
            // lowest step becomes the anchor.
            const int length = domain::shiftWrapLength (moveRunBase, runSelection);
            const int candidate = domain::floorMod (anchor + d, length);
            selection = result.selection;
            anchor = selection[(size_t) candidate] ? candidate : lowestOf (selection);

            moveRunLast = result.pattern;
            // Without Alt the base's locks are kept, so they stay on their steps; the mutes stay
            // in both cases.
            moveRunLastExtras = { result.octaves, alt ? result.locks : moveRunBaseExtras.locks, moveRunBaseExtras.mutes };
            moveRunLastSelection = selection;
            stepOctaves = result.octaves;

            processor.applyEdit (result.pattern, moveRunLastExtras, count <= 1 ? "Move note" : "Move notes");
            repaint();
            return true;
        }

        // Resizing is for a single note. With several selected, Shift+Left or Right falls through
        // and is handed on.
        if (count <= 1)
        {
            keyEdit (domain::resizeNote (pattern, anchor, anchorNote->last + d), d > 0 ? "Lengthen note" : "Shorten note", anchor);
            return true;
        }
    }

    return false;
}

void PianoRoll::keyEdit (const domain::Pattern& after, const juce::String& label, int anchorStep)
{
    anchor = anchorStep;
    if (anchorStep < 0 || anchorStep > 15)
    {
        anchor = -1;
        // An anchorStep outside 0-15 empties the selection. A valid one keeps a selection that
        // contains it, and otherwise replaces the selection with that one step.
        selection.reset();
    }
    else if (! selection[(size_t) anchorStep])
    {
        selection.reset();
        selection.set ((size_t) anchorStep);
    }

    // An unchanged pattern makes no undo step, but the selection may have changed above, so the
    // roll is still redrawn.
    if (after == pattern)
    {
        repaint();
        return;
    }

    processor.applyEdit (after, label);
}

void PianoRoll::selectAll()
{
    selection.reset();
    anchor = -1;
    for (const auto& span : spans)
    {
        // A span that starts on a tie has no note start to select. The first span that passes
        // becomes the anchor.
        if (span.startsOnTie)
            continue;
        selection.set ((size_t) span.first);
        if (anchor < 0)
            anchor = span.first;
    }
    repaint();
}
