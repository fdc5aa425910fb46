/*
 * Draws one lane of sixteen step cells and turns mouse input on it into pattern edits and lock
 * changes. A left press picks the value to paint and opens a gesture, press and drag both go
 * through apply, which sends each changed pattern to the processor at once, and the release closes
 * the gesture under its label. Flags are read from the result of played() on the lane's own copy
 * of the pattern, so that copy has to follow every edit. Locks take a separate path: they change
 * in the local set first and are then stored for the current slot.
 */
#include "ui/roll/StepLane.h"

#include "core/domain/Editing.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

#include <cmath>
#include <utility>

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

namespace
{
constexpr auto keyColumn = (float) columns::keyColumn;

// The wording of one kind of lane. flagName stands inside sentences, paintLabel gets " on" or "
// off" appended, and resetLabel names the undo step of clearLane.
struct KindText
{
    int pips;
    const char* letter;
    const char* laneName;
    const char* flagName;
    const char* paintLabel;
    const char* resetLabel;
};

const KindText& textOf (StepLane::Kind k)
{
    // The rows stand in the order of the Kind values, which index them; a reordered enum would
    // need the same order here.
    static const KindText texts[] = {
        { 2, "A", "accents", "accent", "Accent", "Reset accents" },
        { 3, "S", "slides", "slide", "Slide", "Reset slides" },
        { 4, "T", "ties", "tie", "Tie", "Reset ties" },
    };
    return texts[juce::jlimit (0, 2, (int) k)];
}

juce::Colour fillOf (StepLane::Kind k)
{
    return k == StepLane::accents ? style::flagOn : k == StepLane::slides ? style::slideOn
                                                                          : style::note;
}

// True only when all five lock sets hold the step, so one missing lock leaves the menu's
// whole-step item unticked.
bool wholeLocked (const StepLocks& l, int step)
{
    return stepInSet (l.note, step) && stepInSet (l.accent, step) && stepInSet (l.slide, step) && stepInSet (l.tie, step)
           && stepInSet (l.octave, step);
}

/** The accent or slide of the note-memory entry a step plays. */
void setNoteFlag (Pattern& p, const Played& played, StepLane::Kind kind, bool on)
{
    // Rests and ties have no note entry of their own to change, so p stays as it was and the
    // caller's comparison with the old pattern finds no edit.
    if (played.kind != Played::note || played.noteIndex < 0 || played.noteIndex > 15)
        return;
    // The entry is found through noteIndex and not through the step number: the notes have their
    // own numbering, which need not match the step positions.
    auto& entry = p.steps[(size_t) played.noteIndex];
    (kind == StepLane::accents ? entry.accent : entry.slide) = on;
}

} // namespace

//==============================================================================
void StepLane::ResetKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The half-pixel inset keeps the outline inside the bounds, and jmax keeps a key without size
    // from giving a negative width.
    auto r = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f), juce::jmax ((float) getHeight() - 1.0f, 0.0f));
    if (down)
        r = r.translated (0.0f, 1.0f);
    g.setColour (highlighted ? style::whiteKeyRow.brighter (0.15f) : style::whiteKeyRow);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (style::dimText);
    g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);

    // A circular arrow, its head at the start of the arc.
    const auto c = r.getCentre();
    const auto radius = 0.28f * juce::jmin (r.getWidth(), r.getHeight());
    const auto start = 0.35f * juce::MathConstants<float>::pi;
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, 1.9f * juce::MathConstants<float>::pi, true);
    const auto ink = style::text.withAlpha ((juce::uint8) (isEnabled() ? 0xff : 0x66));
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (1.6f));

    // The arc starts at this same angle and radius, so the arrow head sits exactly on its end.
    const auto tip = c.getPointOnCircumference (radius, start);
    const auto u = 0.75f * radius, v = 0.9f * u;
    juce::Path head;
    head.addTriangle (tip.x - u, tip.y - v, tip.x + v, tip.y - 0.15f * u, tip.x - 0.2f * u, tip.y + v);
    g.fillPath (head);
}

//==============================================================================
StepLane::StepLane (KelvaneAudioProcessor& p, const PianoRoll& r, Kind k)
    : processor (p),
      roll (r),
      kind (k),
      die (textOf (k).pips, {}),
      pattern (p.getPattern())
{
    setOpaque (true);
    // The keyboard stays with the roll.
    setMouseClickGrabsKeyboardFocus (false);

    const auto& text = textOf (kind);
    die.setTooltip (zarn::words::forPlatform ("Randomize only the " + juce::String (text.laneName)
                                              + ": a new placement on the played steps, at the amount beside it. Nothing else changes. One undo step. Hold Alt (Option) and click to clear the lane instead."));
    die.setWantsKeyboardFocus (false);
    die.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (die);

    resetKey.setTooltip ("Reset: every " + juce::String (text.flagName) + " in this lane off, except locked ones. The amount stays as it is. One undo step.");
    resetKey.setWantsKeyboardFocus (false);
    resetKey.setMouseClickGrabsKeyboardFocus (false);
    resetKey.onClick = [this]
    { clearLane(); };
    addChildComponent (resetKey);
}

StepLane::~StepLane()
{
    // A run cut short by a closing page keeps what it painted, as one step.
    processor.endGesture (gesture);
}

void StepLane::setRandomControls (NumberBox& amount, std::function<void()> onRandomize)
{
    // Only a pointer is kept, so the box must outlive its use here; the caller still owns it.
    amountBox = &amount;
    addAndMakeVisible (amount);
    die.onRoll = std::move (onRandomize);
    die.onAltClick = [this]
    { clearLane(); };
    die.altItem = "Clear the lane: every " + juce::String (textOf (kind).flagName) + " off, except locked ones";
    // The layout skipped the box while amountBox was null, so it has to run again now.
    resized();
}

void StepLane::showPattern (const Pattern& p)
{
    // After a stroke the lane already holds the pattern it sent, so being handed the same one back
    // costs no repaint.
    if (p == pattern)
        return;
    pattern = p;
    repaint();
}

void StepLane::setPlayheadStep (int step)
{
    // playheadStep is passed by reference: the helper compares it with the new step and updates
    // it.
    columns::movePlayhead (*this, playheadStep, step, roll.getWidth());
}

StepSet StepLane::laneLocks() const noexcept
{
    return kind == accents ? locks.accent : kind == slides ? locks.slide
                                                           : locks.tie;
}

void StepLane::setLaneLocks (StepSet set) noexcept
{
    (kind == accents ? locks.accent : kind == slides ? locks.slide
                                                     : locks.tie) = set;
}

bool StepLane::hasFlag (int step) const
{
    // Guards the index into the sixteen played steps; step - 1 or 16 from a caller simply has no
    // flag.
    if (step < 0 || step > 15)
        return false;
    const auto r = played (pattern)[(size_t) step];
    if (kind == ties)
        return r.kind == Played::tie;
    return r.kind == Played::note && (kind == accents ? r.accent : r.slide);
}

bool StepLane::settable (int step) const
{
    if (step < 0 || step > 15)
        return false;
    const auto q = played (pattern);
    if (kind != ties)
        return q[(size_t) step].kind == Played::note;
    // A tie needs something before it to hold on to: step 5 can take one when step 4 plays a note
    // or is itself tied. Step 0 has no predecessor, so it counts only while it already is a tie,
    // which can then be taken away.
    return q[(size_t) step].kind == Played::tie || (step > 0 && q[(size_t) step - 1].kind != Played::rest);
}

bool StepLane::overSteps (float x) const noexcept
{
    // stepAt clamps, so without this test a press on the key column would land on step 0. For a
    // roll 720 px wide the steps cover x from 80 up to, but not including, 720; at 80 px or less
    // no x passes.
    const auto gridW = (float) juce::jmax (roll.getWidth() - columns::keyColumn, 0);
    return x >= keyColumn && x < keyColumn + gridW;
}

//==============================================================================
// Edits

void StepLane::apply (int step)
{
    if (step < 0 || step > 15)
        return;
    // Taken before the edit, because once the step is tied the note it played can no longer be
    // read from the pattern.
    const auto before = played (pattern);
    Pattern p = pattern;

    if (kind == ties)
    {
        p = setTie (pattern, step, paintValue);
        // The memory is touched only when setTie really changed something, so a refused or
        // repeated tie cannot overwrite a remembered note.
        if (p != pattern)
        {
            // The tie memory: a note covered by a tie set here comes back
            // when this lane takes the tie away.
            auto& remembered = tieMemory[processor.getCurrentSlot()][(size_t) step];
            if (paintValue && before[(size_t) step].kind == Played::note)
            {
                remembered = before[(size_t) step];
            }
            else if (! paintValue && remembered.has_value())
            {
                // First the pitch is put back, then the pattern is played again, since the flags
                // must go to the note entry the step uses now. The memory is emptied afterwards,
                // so one covered note is restored once.
                p = repitchAt (p, step, remembered->pitch);
                const auto now = played (p)[(size_t) step];
                setNoteFlag (p, now, accents, remembered->accent);
                setNoteFlag (p, now, slides, remembered->slide);
                remembered.reset();
            }
        }
    }
    else
    {
        setNoteFlag (p, before[(size_t) step], kind, paintValue);
    }

    if (p == pattern)
        return;
    // The lane's own copy follows only after the processor has accepted the pattern. On refusal
    // the gesture number is dropped, so neither the release nor the destructor ends it again, and
    // the copy is read afresh from the processor.
    if (! processor.setPatternLive (gesture, p))
    {
        // The slot changed under the run: it ends here and paints no more.
        painting = false;
        gesture = 0;
        pattern = processor.getPattern();
        repaint();
        return;
    }
    pattern = p;
    repaint();
}

void StepLane::clearLane()
{
    auto p = pattern;
    for (int s = 0; s < 16; ++s)
    {
        if (stepInSet (laneLocks(), s))
            continue;
        // Played anew for each step because p changes along the way: a tie removed at step 3 can
        // alter what the later steps play.
        const auto q = played (p)[(size_t) s];
        if (kind == ties)
        {
            if (q.kind == Played::tie)
                p = setTie (p, s, false);
        }
        else if (q.kind == Played::note && (kind == accents ? q.accent : q.slide))
        {
            setNoteFlag (p, q, kind, false);
        }
    }
    if (p == pattern)
        return;
    // All steps are gathered in p and sent as a single edit, which makes the reset one undo step.
    processor.applyEdit (p, textOf (kind).resetLabel);
}

void StepLane::storeLocks()
{
    // Expects the change to be in locks already, and hands over the full set of five, not just
    // this lane's part.
    processor.setStepLocks (processor.getCurrentSlot(), locks);
    repaint();
}

//==============================================================================
// Lock menu

StepLane::LockMenuState StepLane::lockMenuState (int step) const
{
    // Taken once on opening, so the ticks shown and the action chosen later rest on the same
    // values.
    return { step, stepInSet (laneLocks(), step), wholeLocked (locks, step), hasFlag (step) };
}

juce::PopupMenu StepLane::lockMenu (const LockMenuState& state) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Step " + juce::String (state.step + 1));
    menu.addItem (1, "Lock " + juce::String (textOf (kind).flagName) + " (the randomizer leaves it " + (state.hasFlag ? "on" : "off") + ")", true, state.laneLocked);
    menu.addItem (2, "Lock the whole step (note, octave, accent, slide, tie)", true, state.wholeLocked);
    return menu;
}

void StepLane::lockMenuChosen (const LockMenuState& state, int id)
{
    // Step 3 gives bit 8. The new value is the opposite of what the menu showed, not of what the
    // locks are by now, so the choice does what its tick promised.
    const auto bit = (StepSet) (1u << state.step);
    if (id == 1)
        setLaneLocks (state.laneLocked ? (StepSet) (laneLocks() & ~bit) : (StepSet) (laneLocks() | bit));
    else if (id == 2)
        locks.lockStep (state.step, ! state.wholeLocked);
    else
        return;
    storeLocks();
}

//==============================================================================
// Mouse

void StepLane::mouseDown (const juce::MouseEvent& e)
{
    // Past this point the columns have a width above zero, and stepAt names the cell really under
    // the pointer.
    if (e.eventComponent != this || ! overSteps (e.position.x))
        return;
    const auto step = columns::stepAt (e.position.x, roll.getWidth());

    if (e.mods.isPopupMenu())
    {
        const auto w = columns::stepWidth (roll.getWidth());
        // Rounded to whole pixels for the menu's target: a roll of 730 px has columns of 40.625,
        // so step 3 starts at 201.875 and becomes 202 with width 41.
        const auto area = localAreaToGlobal (juce::Rectangle<int> ((int) std::lround (keyColumn + (float) step * w), 0, (int) std::lround (w), getHeight()));
        const auto state = lockMenuState (step);
        // The menu answers later, when the lane may already be deleted; the safe pointer is then
        // null and the choice is dropped. An id of 0 means the menu was dismissed.
        juce::Component::SafePointer<StepLane> safe (this);
        lockMenu (state).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
                                        [safe, state, asked = zarn::ui::AskedIn (processor)] (int id)
                                        {
                                            if (safe != nullptr && id != 0)
                                                asked.answer (safe, "Nothing changed", [&]
                                                              { safe->lockMenuChosen (state, id); });
                                        });
    }
    else if (e.mods.isAltDown())
    {
        setLaneLocks ((StepSet) (laneLocks() ^ (1u << step)));
        storeLocks();
    }
    else
    {
        beforePaint = pattern;
        painting = true;
        // The first cell decides for the whole stroke, and it has to be read before paintLabel and
        // apply, which both use it.
        paintValue = ! hasFlag (step);
        lastPaintStep = step;
        // Closes a gesture still open from an earlier press, so that two are not left running.
        processor.endGesture (gesture);
        gesture = processor.beginGesture (paintLabel());
        apply (step);
    }
}

void StepLane::mouseDrag (const juce::MouseEvent& e)
{
    if (! painting)
        return;
    // Every step the pointer passed, so a quick stroke leaves none out.
    const auto step = columns::stepAt (e.position.x, roll.getWidth());
    const auto direction = step >= lastPaintStep ? 1 : -1;
    // Runs in either direction, from 2 to 6 or from 6 to 2, both ends included. painting is tested
    // each time because apply clears it when the processor refuses the edit.
    for (int s = lastPaintStep; painting; s += direction)
    {
        apply (s);
        if (s == step)
            break;
    }
    lastPaintStep = step;
}

void StepLane::mouseUp (const juce::MouseEvent&)
{
    if (! painting)
        return;
    painting = false;
    // The member is zeroed as the number is passed on, so the destructor has no finished gesture
    // to end a second time.
    processor.endGesture (std::exchange (gesture, 0), paintLabel());
}

juce::String StepLane::paintLabel() const
{
    return juce::String (textOf (kind).paintLabel) + (paintValue ? " on" : " off");
}

//==============================================================================
// Layout and drawing

void StepLane::resized()
{
    const auto h = getHeight();
    // A lane 30 px high gets a die of 20 px at y 5; one of 18 px gets 16 px at y 1.
    const auto d = juce::jmin (h, 22) - 2;
    die.setBounds (2, (h - d) / 2, d, d);
    if (amountBox != nullptr)
    {
        // The box spans the height of the lane's cells, so that its number
        // stays readable in the low lanes of a small window.
        amountBox->setBounds (34, 1, 26, juce::jmax (h - 2, 0));
        amountBox->setVisible (true);
    }
}

void StepLane::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto h = (float) getHeight();
    const auto d = (float) (juce::jmin (getHeight(), 22) - 2);
    const auto* letter = textOf (kind).letter;
    g.setColour (style::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // The letter is centred in what is left between the die and the amount box, x 22 to 34 with a
    // die of 20 px.
    g.drawText (letter, juce::Rectangle<float> (2.0f + d, 0.0f, 34.0f - (2.0f + d), h), juce::Justification::centred);

    const auto w = columns::stepWidth (roll.getWidth());
    // Set after the letter is drawn, as that lies in the key column; from here on nothing can
    // spill out of the step columns.
    g.reduceClipRegion (columns::keyColumn, 0, juce::jmax (roll.getWidth() - columns::keyColumn, 0), getHeight());
    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (keyColumn + (float) playheadStep * w, 0.0f, w, h);
    }

    for (int i = 0; i < 16; ++i)
    {
        const auto x0 = keyColumn + (float) i * w;
        // jmax keeps narrow columns from giving cells of negative size.
        const juce::Rectangle<float> cell (x0 + 4.0f, 1.5f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
        const bool locked = stepInSet (laneLocks(), i);
        const bool canSet = settable (i);
        const bool drawnSet = canSet && hasFlag (i);

        if (drawnSet)
        {
            g.setColour (locked ? style::lockedShade (fillOf (kind)) : fillOf (kind));
            g.fillRoundedRectangle (cell, 3.0f);
            if (locked)
                style::lockedHatch (g, cell, 3.0f);
            g.setColour (locked ? style::lockedText : juce::Colours::black);
            g.setFont (juce::Font (13.0f, juce::Font::bold));
            g.drawText (letter, cell, juce::Justification::centred);
        }
        else if (canSet)
        {
            g.setColour (style::gridLine.brighter (0.3f));
            g.drawRoundedRectangle (cell, 3.0f, 1.0f);
        }
        else
        {
            g.setColour (i < pattern.stepCount ? style::gridLine.brighter (0.5f) : style::dimText);
            // An 8 by 2 px dash in the middle of the column: with w 40 and h 22 it covers x0 + 16
            // to x0 + 24 and y 10 to 12.
            g.fillRect (x0 + 4.0f + cell.getWidth() / 2.0f - 4.0f, cell.getHeight() / 2.0f + 0.5f, 8.0f, 2.0f);
        }

        if (locked)
        {
            // A set cell has had its hatch already, beneath its letter; hatching again here would
            // cover the letter.
            if (! drawnSet)
                style::lockedHatch (g, cell, 3.0f);
            style::lockedEdge (g, cell, 3.5f);
        }
        // Drawn last so that it lies over everything in the columns past the pattern's length,
        // whose cells are still shown and can still be edited.
        if (i >= pattern.stepCount)
            style::hatch (g, { x0 + 1.0f, 0.0f, juce::jmax (w - 1.0f, 0.0f), h });
    }
}
