// The roll's four popup menus (row, select, step, note) with the quick
// reference, and the row commands behind them and behind the Alt pills of the
// key column: delete, fill, paint and select the notes of a row. Lock changes
// are never undo steps; every pattern change is one.

#include "ui/roll/PianoRoll.h"

#include "core/domain/Editing.h"
#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"

namespace
{
namespace domain = zarn::domain;

constexpr auto keyColumn = (float) zarn::ui::columns::keyColumn;

// The words bring their own leading space: 1 gives "1 note", 0 and 2 give "0 notes" and "2 notes".
juce::String counted (int n, const juce::String& one, const juce::String& many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

bool wholeLocked (const domain::StepLocks& l, int step)
{
    // The five masks are ANDed, so a step passes when its bit is set in each of them; one missing
    // lock makes it partly locked, which anyLocked still reports.
    return domain::stepInSet (l.note & l.accent & l.slide & l.tie & l.octave, step);
}

bool anyLocked (const domain::StepLocks& l, int step)
{
    return domain::stepInSet (l.note | l.accent | l.slide | l.tie | l.octave, step);
}

domain::StepSet withStep (domain::StepSet set, int step, bool on)
{
    // Step 3 is the bit value 8, so switching it off in a set of 9 leaves 1. The casts bring the
    // results back from int, to which the bit operators widen small types. The step must lie
    // within 0-15.
    const auto bit = (domain::StepSet) (1u << step);
    return on ? (domain::StepSet) (set | bit) : (domain::StepSet) (set & ~bit);
}

/** Sets or clears the note lock on first..last (kept within 0-15). */
void lockNote (domain::StepLocks& l, int first, int last, bool on)
{
    for (int s = juce::jmax (first, 0); s <= juce::jmin (last, 15); ++s)
        l.note = withStep (l.note, s, on);
}

/** One entry of the quick reference. */
struct Reference
{
    const char* key;
    const char* description;
};

// The texts say Cmd throughout; addQuickReference passes them through forPlatform before they are
// shown.
constexpr Reference mouseReference[] {
    { "Click empty space", "add a note" },
    { "Drag on empty space", "paint notes (Cmd: stay on one row)" },
    { "Shift-drag", "select with a box (Shift+Cmd: add to the selection)" },
    { "Alt-drag", "draw one long note (snap to scale the other way)" },
    { "Drag a note", "move it; drag its right edge: longer or shorter" },
    { "Drag one of several selected", "move them all (Alt: by semitone, lanes go along)" },
    { "Double-click a note", "delete it" },
    { "Shift-click a note", "add it to the selection, or take it out" },
    { "Alt-click a note", "lock it (right-click: more locks)" },
    { "Click a key at the left", "select that row (Shift: add)" },
};

constexpr Reference keyReference[] {
    { "Up / Down", "a semitone, or a scale note with by scale (Shift: an octave)" },
    { "Left / Right", "a step, wrapping; covered notes come back (Alt: lanes go along)" },
    { "Shift+Left / Right", "one note shorter or longer" },
    { "T", "add a tie, or take one off" },
    { "A / S", "accent / slide" },
    { "M", "mute or unmute (the note stays, silent)" },
    { "Delete", "delete them" },
    { "Cmd+A", "select every note" },
    { "Cmd+Z / Shift+Cmd+Z", "undo / redo" },
};

// Reference entries are numbered from here, clear of the command ids 1-9 and 60. The functions
// that handle a choice have no case for them, so picking one does nothing.
constexpr int firstReferenceId = 9000;

/** The menu item that sets the Alt latch (PianoRoll::altLatched). */
constexpr int altLatchId = 60;

void addAltLatch (juce::PopupMenu& menu, bool latched)
{
    menu.addSeparator();
    // The tick shows the latch as it was when the menu was built. The select and note menus share
    // this item and its id.
    menu.addItem (altLatchId, "Alt for the next click, drag or arrow", true, latched);
}

} // namespace

//==============================================================================
// Showing a menu

void PianoRoll::showMenu (juce::PopupMenu menu, juce::Rectangle<float> area, std::function<void (PianoRoll&, int)> chosen)
{
    const auto screen = localAreaToGlobal (area).toNearestInt();
    // The menu answers later, when the roll may already be gone, so the callback holds a pointer
    // that turns null with the component. An id of 0 means the menu was closed without a choice.
    juce::Component::SafePointer<PianoRoll> safe (this);
    // What the menu offers belongs to the session it was opened in.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screen),
                        [safe, chosen, asked = zarn::ui::AskedIn (processor)] (int id)
                        {
                            if (safe != nullptr && id != 0)
                                asked.answer (safe, "Nothing changed", [&]
                                              { chosen (*safe, id); });
                        });
}

void PianoRoll::addQuickReference (juce::PopupMenu& menu)
{
    juce::PopupMenu reference;
    int id = firstReferenceId;
    const auto add = [&reference, &id] (const Reference& r)
    {
        reference.addItem (id++, zarn::words::forPlatform (juce::String (r.key) + ":  " + r.description));
    };

    reference.addSectionHeader ("Mouse");
    for (const auto& r : mouseReference)
        add (r);
    reference.addSectionHeader ("Keys, on the selected notes");
    for (const auto& r : keyReference)
        add (r);

    menu.addSeparator();
    menu.addSectionHeader ("Help");
    menu.addSubMenu ("Quick reference", reference, true);
}

//==============================================================================
// Row menu

juce::PopupMenu PianoRoll::rowMenu (int row)
{
    const auto notes = startsOnRow (row);
    const auto n = (int) notes.size();
    // A note counts as locked by its first step alone. This count supplies the Unlock label and
    // decides which of Lock and Unlock is enabled.
    int lockedCount = 0;
    for (const auto first : notes)
        if (domain::stepInSet (locks.note, first))
            ++lockedCount;
    const bool anyLock = (locks.note | locks.accent | locks.slide | locks.tie | locks.octave) != 0;
    const auto name = rowName (row);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Row " + name);
    // The ids are matched in rowMenuChosen and do not follow the order on screen, so an item can
    // be moved but its id must agree with the case there.
    menu.addItem (1, "Select " + counted (n, " note", " notes"), n > 0);
    menu.addItem (8, zarn::words::forPlatform ("Select all notes (Cmd+A)"), ! spans.empty());
    menu.addSeparator();
    menu.addSectionHeader ("Fill");
    menu.addItem (2, "Fill empty steps with " + name);
    menu.addItem (3, "Fill every step with " + name);
    menu.addItem (9, "Paint: every note becomes " + name + ", empty steps too");
    menu.addSeparator();
    menu.addSectionHeader ("Delete");
    menu.addItem (4, "Delete " + counted (n, " note", " notes"), n > 0);
    menu.addSeparator();
    menu.addSectionHeader ("Locks");
    // With three notes and one locked, both Lock and Unlock can be chosen. With no notes 0 < 0
    // fails, so Lock is greyed out as well.
    menu.addItem (5, "Lock " + counted (n, " note", " notes"), lockedCount < n);
    menu.addItem (6, "Unlock " + counted (lockedCount, " note", " notes"), lockedCount > 0);
    menu.addItem (7, "Unlock everything in this pattern", anyLock);
    return menu;
}

void PianoRoll::rowMenuChosen (int row, int id)
{
    switch (id)
    {
        case 1:
            selectRow (row, false);
            break;
        case 8:
            selectAll();
            break;
        case 2:
            fillRow (row, false);
            break;
        case 3:
            fillRow (row, true);
            break;
        case 9:
            paintRow (row);
            break;
        case 4:
            deleteRow (row);
            break;
        case 5:
        case 6:
            // Lock and Unlock share this loop and differ in the flag id == 5. The lock covers the
            // note's full length, tied steps included, although the menu counted first steps.
            for (const auto first : startsOnRow (row))
            {
                // The step's span is looked up again in pattern to learn where the note ends; a
                // step without one is passed over.
                const auto span = domain::spanAt (pattern, first);
                if (! span.has_value())
                    continue;
                lockNote (locks, span->first, span->last, id == 5);
                processor.setStepLocks (processor.getCurrentSlot(), locks);
            }
            repaint();
            break;
        case 7:
            // An empty set of locks clears the five kinds at once on the whole pattern, not just
            // on this row.
            locks = {};
            processor.setStepLocks (processor.getCurrentSlot(), locks);
            repaint();
            break;
        default:
            break;
    }
}

void PianoRoll::showRowMenu (int row)
{
    // Turns the row into its place on screen. A row that is not shown falls back to the top
    // position for the menu, while the command still acts on the row asked for.
    const auto it = std::find (rows.begin(), rows.end(), row);
    const auto index = it == rows.end() ? 0 : (int) std::distance (rows.begin(), it);
    showMenu (rowMenu (row), { 0.0f, rowTop (index), keyColumn, rowHeight() }, [row] (PianoRoll& roll, int id)
              { roll.rowMenuChosen (row, id); });
}

//==============================================================================
// Select menu

juce::PopupMenu PianoRoll::selectMenu()
{
    // Leaves out spans that start on a tie, as selectAll does, so the number offered matches the
    // number selected.
    const auto notes = (int) std::count_if (spans.begin(), spans.end(), [] (const domain::NoteSpan& s)
                                            { return ! s.startsOnTie; });
    juce::PopupMenu menu;
    menu.addSectionHeader ("Select");
    menu.addItem (1, "Select all " + counted (notes, " note", " notes") + zarn::words::forPlatform (" (Cmd+A)"), notes > 0);
    menu.addItem (2, "Select none", selection.any());
    addAltLatch (menu, altLatched);
    addQuickReference (menu);
    return menu;
}

void PianoRoll::selectMenuChosen (int id)
{
    if (id == 1)
    {
        selectAll();
    }
    else if (id == 2)
    {
        anchor = -1;
        selection.reset();
        repaint();
    }
    else if (id == altLatchId)
    {
        // Flips the latch as it stands now, so choosing the ticked item switches it off.
        setAltLatched (! altLatched);
    }
}

void PianoRoll::showSelectMenu (juce::Point<float> point)
{
    // The menu needs an area to open at, so the point becomes a rectangle of one by one.
    showMenu (selectMenu(), { point.x, point.y, 1.0f, 1.0f }, [] (PianoRoll& roll, int id)
              { roll.selectMenuChosen (id); });
}

//==============================================================================
// Step menu

PianoRoll::StepMenuState PianoRoll::stepMenuState (int step) const
{
    // A snapshot of the step, taken once and used both to build the menu and to carry out the
    // choice, so the command does what the item said even if the step has changed since. The limit
    // keeps the index inside the 16 mute bits.
    return { step, wholeLocked (locks, step), mutes[(size_t) juce::jlimit (0, 15, step)] };
}

juce::PopupMenu PianoRoll::stepMenu (const StepMenuState& state)
{
    const auto n = juce::String (state.step + 1);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Step " + n);
    menu.addItem (1, "Lock the whole step (note, octave, accent, slide, tie)", true, state.wholeLocked);
    // Offered for a partly locked step. On a fully locked one the ticked item above already does
    // the unlocking.
    menu.addItem (2, "Unlock everything on this step", anyLocked (locks, state.step) && ! state.wholeLocked);
    menu.addItem (4, state.muted ? "Unmute this step" : "Mute this step (silent, its note kept)", true, state.muted);
    menu.addSeparator();
    menu.addSectionHeader ("Length");
    menu.addItem (3, "Set the step count to " + n);
    return menu;
}

void PianoRoll::stepMenuChosen (const StepMenuState& state, int id)
{
    const int step = state.step;
    switch (id)
    {
        case 1:
        case 2:
        {
            auto newLocks = locks;
            // Item 1 locks a step that was not fully locked and unlocks one that was; item 2 gives
            // false here and so unlocks in both cases.
            newLocks.lockStep (step, id == 1 && ! state.wholeLocked);
            storeLocks (newLocks);
            break;
        }
        case 4:
            muteSteps (step, step, ! state.muted, state.muted ? "Unmute step" : "Mute step");
            break;
        case 3:
        {
            auto copy = pattern;
            // Steps count from 0 and the length from 1, so step 7 gives a length of 8. If that is
            // the length already, menuEdit makes no edit.
            copy.stepCount = juce::jlimit (1, 16, step + 1);
            menuEdit (copy, "Set step count to " + juce::String (step + 1));
            break;
        }
        default:
            break;
    }
}

void PianoRoll::showStepMenu (int step)
{
    const auto state = stepMenuState (step);
    showMenu (stepMenu (state), { columnX (step), bannerHeight(), columnWidth(), 26.0f }, [state] (PianoRoll& roll, int id)
              { roll.stepMenuChosen (state, id); });
}

//==============================================================================
// Note menu

std::optional<PianoRoll::NoteMenuState> PianoRoll::noteMenuState (int step) const
{
    // A tied step finds its note too: with a note on 4-6, asking for step 5 returns 4-6. An empty
    // step gives no state and so no menu.
    const auto it = std::find_if (spans.begin(), spans.end(), [step] (const domain::NoteSpan& s)
                                  { return s.first <= step && step <= s.last; });
    if (it == spans.end())
        return std::nullopt;

    NoteMenuState state;
    state.first = it->first;
    state.last = it->last;
    state.pitch = it->pitch;
    // The locks are read on the first step alone, even for a long note, while one muted step
    // anywhere in the note marks it as muted.
    state.noteLocked = domain::stepInSet (locks.note, it->first);
    state.accentLocked = domain::stepInSet (locks.accent, it->first);
    state.slideLocked = domain::stepInSet (locks.slide, it->first);
    for (int s = it->first; s <= it->last; ++s)
        state.muted = state.muted || mutes[(size_t) s];
    return state;
}

juce::PopupMenu PianoRoll::noteMenu (const NoteMenuState& state)
{
    const auto n = juce::String (state.first + 1);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Note " + juce::String (domain::noteName (state.pitch)) + ", step " + n);
    menu.addItem (1, "Lock note (the randomizer leaves it)", true, state.noteLocked);
    menu.addItem (2, "Lock its accent", true, state.accentLocked);
    menu.addItem (3, "Lock its slide", true, state.slideLocked);
    // The octave and whole-step ticks come from locks directly, since the state does not carry
    // them. noteMenuChosen likewise reads those two afresh.
    menu.addItem (5, "Lock its octave", true, domain::stepInSet (locks.octave, state.first));
    menu.addItem (6, "Lock the whole step " + n + " (note, octave, accent, slide, tie)", true, wholeLocked (locks, state.first));
    menu.addItem (8, state.muted ? "Unmute note (M)" : "Mute note (M): silent, kept in the pattern", true, state.muted);
    menu.addSeparator();
    menu.addSectionHeader ("Notes");
    menu.addItem (7, zarn::words::forPlatform ("Select all notes (Cmd+A)"));
    menu.addItem (4, "Delete note");
    addAltLatch (menu, altLatched);
    addQuickReference (menu);
    return menu;
}

void PianoRoll::noteMenuChosen (const NoteMenuState& state, int id)
{
    const int first = state.first;
    auto newLocks = locks;
    switch (id)
    {
        case 1:
            // The note lock spreads over the note's full length, while accent, slide, octave and
            // whole-step locks go on its first step.
            lockNote (newLocks, first, state.last, ! state.noteLocked);
            storeLocks (newLocks);
            break;
        case 2:
            newLocks.accent = withStep (newLocks.accent, first, ! state.accentLocked);
            storeLocks (newLocks);
            break;
        case 3:
            newLocks.slide = withStep (newLocks.slide, first, ! state.slideLocked);
            storeLocks (newLocks);
            break;
        case 5:
            // Flips what is locked at the moment of the choice, unlike the three cases above,
            // which go by the state the menu was built from.
            newLocks.octave = withStep (newLocks.octave, first, ! domain::stepInSet (newLocks.octave, first));
            storeLocks (newLocks);
            break;
        case 6:
            newLocks.lockStep (first, ! wholeLocked (newLocks, first));
            storeLocks (newLocks);
            break;
        case 8:
            muteSteps (first, state.last, ! state.muted, state.muted ? "Unmute note" : "Mute note");
            break;
        case 7:
            selectAll();
            break;
        case 4:
            // The selection is dropped first, because it could still point at the note being
            // deleted.
            anchor = -1;
            selection.reset();
            menuEdit (domain::deleteNote (pattern, first), "Delete note");
            break;
        case altLatchId:
            setAltLatched (! altLatched);
            break;
        default:
            break;
    }
}

void PianoRoll::showNoteMenu (int step)
{
    const auto state = noteMenuState (step);
    if (! state.has_value())
        return;

    // This uses the same test on the same spans as noteMenuState, which has just found a note, so
    // the result can be used without a check for the end.
    const auto it = std::find_if (spans.begin(), spans.end(), [step] (const domain::NoteSpan& s)
                                  { return s.first <= step && step <= s.last; });
    showMenu (noteMenu (*state), spanBounds (*it), [s = *state] (PianoRoll& roll, int id)
              { roll.noteMenuChosen (s, id); });
}

//==============================================================================
// Row commands

void PianoRoll::menuEdit (const domain::Pattern& after, const juce::String& label)
{
    // Choices that change nothing leave no undo step. Unlike keyEdit, this touches neither the
    // selection nor the screen, so the callers that need it reset and repaint themselves.
    if (after == pattern)
        return;
    processor.applyEdit (after, label);
}

void PianoRoll::deleteRow (int row)
{
    auto working = pattern;
    // The list of starts is made once, before the first deletion, and the notes come out of a
    // copy, so the row goes as one edit.
    for (const auto first : startsOnRow (row))
        working = domain::deleteNote (working, first);
    anchor = -1;
    selection.reset();
    repaint();
    menuEdit (working, "Delete row " + rowName (row));
}

void PianoRoll::fillStep (domain::Pattern& working, int i, int row)
{
    // The band is read before the new pitch goes in, so the note lands on the row in the octave
    // the step already had. It is then stored, which fixes it for later calls in the same loop.
    // Since just the member changes here, callers must follow up with pushOctaves.
    const int band = domain::effectiveBands (working, stepOctaves, scale.root)[(size_t) i];
    stepOctaves[(size_t) i] = (std::int8_t) band;
    working = domain::repitchAt (working, i, (domain::u8) domain::pitchInBand (row, band, scale.root));
}

void PianoRoll::fillRow (int row, bool everyStep)
{
    // Steps past the pattern's length are left as they are.
    const int n = juce::jlimit (1, 16, pattern.stepCount);
    auto working = pattern;

    if (everyStep)
    {
        // The ties go first, in a pass of their own, so that each step within the length can then
        // take a note. A note on 0-2 becomes separate notes on 0, 1 and 2.
        for (int i = 0; i < n; ++i)
            if (domain::played (working)[(size_t) i].kind == domain::Played::tie)
                working = domain::setTie (working, i, false);
        for (int i = 0; i < n; ++i)
            fillStep (working, i, row);
    }
    else
    {
        // A step counts as empty when no note covers it, tied steps included. With a length of 8
        // and notes on 0-2 and 5, this fills 3, 4, 6 and 7.
        for (int i = 0; i < n; ++i)
            if (! domain::spanAt (working, i).has_value())
                fillStep (working, i, row);
    }

    // Hands over the bands fillStep left in the member. It stands outside menuEdit, which would
    // skip the work when the pattern comes out unchanged.
    pushOctaves();
    anchor = -1;
    selection.reset();
    repaint();
    menuEdit (working, (everyStep ? "Fill row " : "Fill empty steps with ") + rowName (row));
}

void PianoRoll::paintRow (int row)
{
    auto working = pattern;
    // Existing notes change pitch on their first step and no ties are removed, which is the
    // difference from filling every step. The spans come from pattern, so changes to working do
    // not disturb the loop.
    for (const auto& span : domain::noteSpans (pattern))
        if (! span.startsOnTie)
            fillStep (working, span.first, row);

    const int n = juce::jlimit (1, 16, pattern.stepCount);
    // Runs after the repitching, so what is still uncovered within the length gets a note of its
    // own on the row.
    for (int i = 0; i < n; ++i)
        if (! domain::spanAt (working, i).has_value())
            fillStep (working, i, row);

    pushOctaves();
    anchor = -1;
    selection.reset();
    repaint();
    menuEdit (working, "Paint row " + rowName (row));
}

void PianoRoll::selectRow (int row, bool add)
{
    // When adding, an existing anchor stays the anchor. Otherwise the first note listed for the
    // row takes over, and a row without notes leaves nothing selected.
    if (! add)
    {
        anchor = -1;
        selection.reset();
    }
    for (const auto first : startsOnRow (row))
    {
        selection.set ((size_t) first);
        if (anchor < 0)
            anchor = first;
    }
    repaint();
}

void PianoRoll::storeLocks (const domain::StepLocks& newLocks)
{
    // The roll's own copy and the one kept for the current slot are set together, so what is drawn
    // matches what is stored.
    locks = newLocks;
    processor.setStepLocks (processor.getCurrentSlot(), newLocks);
    repaint();
}

void PianoRoll::muteSteps (int first, int last, bool mute, const juce::String& label)
{
    // The range is cut to the 16 steps: 14-17 becomes 14-15. If nothing remains, or the steps
    // already have this value, the function returns without an edit.
    first = juce::jmax (first, 0);
    last = juce::jmin (last, 15);
    auto newMutes = mutes;
    for (int s = first; s <= last; ++s)
        newMutes.set ((size_t) s, mute);
    if (newMutes == mutes)
        return;

    storeMutes (newMutes, label);
}

void PianoRoll::storeMutes (std::bitset<16> newMutes, const juce::String& label)
{
    mutes = newMutes;
    repaint();
    // Mutes travel in the extras beside the pattern, so the current extras are fetched and one
    // field replaced; starting from empty extras would wipe the octaves and locks. The edit goes
    // straight to applyEdit, because menuEdit would drop an unchanged pattern.
    auto extras = processor.currentExtras();
    extras.mutes = (domain::StepSet) newMutes.to_ulong();
    processor.applyEdit (processor.getPattern(), extras, label);
}
