/*
 * Keeps a pattern, its note spans and a band for each of sixteen steps, and edits them by octaves
 * from the mouse, the arrow keys, the die and the menus. setBand does the arithmetic on copies
 * handed to it, so its callers choose how the result is stored: apply sends it live under a drag's
 * gesture, while setAllSteps and movePattern store it with one applyEdit. Wherever pattern is
 * replaced, spans has to be rebuilt and the arrows updated, as both are derived from it. Locks
 * reach the processor separately, through storeLocks.
 */
#include "ui/roll/OctaveGrid.h"

#include "core/domain/Editing.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

namespace
{
constexpr auto keyColumn = (float) columns::keyColumn;

/** The pitch a span sounds, held to the range the bands cover. */
int heldPitch (const NoteSpan& span)
{
    // Keeps the low seven bits and caps them at 48, so 60 counts as 48. Edits, arrow states and
    // hatching measure from this value and therefore agree on where a note has room.
    return std::min ((int) (span.pitch & 0x7F), 48);
}

/** The span that covers a step, unless it starts on a tie. */
const NoteSpan* noteAt (const std::vector<NoteSpan>& spans, int step)
{
    // The pointer refers into the list given, so it must not be used after that list is rebuilt or
    // gone. Null stands for two cases: no span covers the step, or the covering span starts on a
    // tie.
    for (const auto& span : spans)
        if (span.first <= step && step <= span.last)
            return span.startsOnTie ? nullptr : &span;
    return nullptr;
}

bool wholeLocked (const StepLocks& l, int step)
{
    return stepInSet (l.note, step) && stepInSet (l.accent, step) && stepInSet (l.slide, step) && stepInSet (l.tie, step)
           && stepInSet (l.octave, step);
}

// A weighted root mean square of the channels. The weights add up to 1, so white gives 1 and black
// 0; paint compares the result with 0.55 to pick dark or light digits.
float perceivedBrightness (juce::Colour c)
{
    const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

const juce::String gridTooltip { "The octave of each step. Click a cell to put that step in that octave (its note moves, keeping its row); drag across to set several, each to the octave under the mouse (Shift: all to the row you started on). Click an octave's name to let the randomizer use it, or not (filled square: allowed). Any octave can be switched off, but one always stays on." };

} // namespace

//==============================================================================
OctaveGrid::ArrowKey::ArrowKey (int d)
    : juce::Button (d > 0 ? "octave up" : "octave down"),
      direction (d)
{
}

void OctaveGrid::ArrowKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled(); // false also when a parent is disabled
    const auto k = enabled ? 1.0f : 0.5f;
    const auto body = juce::Rectangle<float> (0.5f, down ? 1.5f : 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f);

    auto fill = style::whiteKeyRow;
    if (highlighted && enabled)
        fill = fill.brighter (0.15f);
    g.setColour (fill.withMultipliedAlpha (k));
    g.fillRoundedRectangle (body, 3.0f);
    g.setColour (style::dimText.withMultipliedAlpha (k));
    g.drawRoundedRectangle (body.reduced (0.5f), 3.0f, 1.0f);

    // The arrow's base is limited by height and width: a key 24 wide and 16 high gives min(13.5,
    // 11.5) = 11.5, and the triangle is 0.55 times that high.
    const auto a = juce::jmin (0.9f * ((float) getHeight() - 1.0f), ((float) getWidth() - 1.0f) / 2.0f);
    const auto c = body.getCentre();
    const auto h = 0.55f * a;
    juce::Path arrow;
    if (direction > 0)
        arrow.addTriangle (c.x - a / 2.0f, c.y + h / 2.0f, c.x + a / 2.0f, c.y + h / 2.0f, c.x, c.y - h / 2.0f);
    else
        arrow.addTriangle (c.x - a / 2.0f, c.y - h / 2.0f, c.x + a / 2.0f, c.y - h / 2.0f, c.x, c.y + h / 2.0f);
    g.setColour (style::text.withAlpha (enabled ? 1.0f : 0.3f));
    g.fillPath (arrow);
}

//==============================================================================
OctaveGrid::OctaveGrid (KelvaneAudioProcessor& p, const PianoRoll& r)
    : processor (p),
      roll (r),
      pattern (p.getPattern()),
      spans (noteSpans (pattern))
{
    setOpaque (true);
    // The keyboard stays with the roll.
    setMouseClickGrabsKeyboardFocus (false);
    // The "all" pill shows while Alt is down, so pressing Alt without moving the mouse has to
    // repaint the names; changeListenerCallback does that.
    altMode->addChangeListener (this);
    setTooltip (gridTooltip);

    die.setTooltip (zarn::words::forPlatform ("Randomize octaves: each note keeps its name and its row, and goes to one of the octaves allowed (the filled squares), each as likely. Nothing else changes. One undo step. Hold Alt (Option) and click to reset instead: every step to the home row. Right-click: the same."));
    die.getProperties().set (zarn::ui::midi::targetProperty, "ui:octaves.randomize");
    die.getProperties().set (zarn::ui::midi::nameProperty, "randomize octaves");
    die.onRoll = [this]
    {
        if (onRandomize)
            onRandomize();
    };
    die.onAltClick = [this]
    { toHomeRow(); };
    die.altItem = "Reset octaves: every step to the home row";
    die.onRightClick = [this]
    {
        showMenu (dieMenu(), &die, die.getScreenBounds(), [] (OctaveGrid& grid, int id)
                  {
                      if (id == 1)
                          grid.toHomeRow(); });
    };

    for (auto* key : { &octaveUp, &octaveDown })
    {
        key->setTooltip ("The whole pattern an octave " + juce::String (key->direction > 0 ? "up" : "down")
                         + ": every note keeps its row and its step, and the octaves move with them. Greyed when a note has no room (C0-C4). One undo step.");
        // key is captured by value because the loop variable is gone by the time a click comes.
        key->onClick = [this, key]
        { movePattern (key->direction); };
    }
    octaveUp.getProperties().set (zarn::ui::midi::targetProperty, "ui:octaves.up");
    octaveUp.getProperties().set (zarn::ui::midi::nameProperty, "pattern octave up");
    octaveDown.getProperties().set (zarn::ui::midi::targetProperty, "ui:octaves.down");
    octaveDown.getProperties().set (zarn::ui::midi::nameProperty, "pattern octave down");

    for (auto* c : std::initializer_list<juce::Component*> { &die, &octaveUp, &octaveDown })
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (c);
    }
    updateArrows();
}

OctaveGrid::~OctaveGrid()
{
    // A drag cut short by a closing page keeps what it did, as one step.
    processor.endGesture (gesture);
    altMode->removeChangeListener (this);
}

// The root gives the letter and the band the number: root 6 and band -1 read F#-1. floorMod keeps
// the index inside the table for roots outside 0 to 11.
juce::String OctaveGrid::bandName (int root, int band)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[floorMod (root, 12)]) + juce::String (band);
}

// Band -1 is bit 0 and band 4 is bit 5. The range test must come first, as a shift by a negative
// count is undefined.
bool OctaveGrid::bandAllowed (int band) const noexcept
{
    return band >= -1 && band <= 4 && ((randomSettings.octaveBits >> (band + 1)) & 1u) != 0;
}

// Row 0 is the top. A pointer above or below the grid is held to the nearest row, so a drag that
// leaves it goes on with the edge band; without height, row 0 is returned before the division.
int OctaveGrid::rowAt (float y) const noexcept
{
    const auto h = rowHeight();
    if (h <= 0.0f)
        return 0;
    return juce::jlimit (0, 4, (int) std::floor (y / h));
}

// The row comes from the point itself, so what remains to ask is whether the point lies on that
// row's pill. The numbers repeat the pill's rectangle in paint, and the two have to change
// together.
bool OctaveGrid::onAllPill (juce::Point<float> point) const noexcept
{
    const auto top = (float) rowAt (point.y) * rowHeight();
    return point.x >= 24.0f && point.x < 44.0f && point.y >= top + 1.0f && point.y < top + rowHeight() - 1.0f;
}

//==============================================================================
// Band arithmetic and edits

void OctaveGrid::setBand (Pattern& p, Bands& octaves, int step, int band) const
{
    if (step < 0 || step > 15)
        return;
    // Bands and spans are taken from p, not from the members, because callers make several changes
    // to one copy in a row.
    const auto bands = effectiveBands (p, octaves, scale.root);
    const auto all = noteSpans (p);
    const auto* span = noteAt (all, step);
    // A step without a note just takes the band; there is no pitch to check.
    if (span == nullptr)
    {
        octaves[(size_t) step] = (std::int8_t) band;
        return;
    }

    // The note moves by the difference of bands: pitch 24 in band 2 sent to band 3 becomes 36. If
    // it would fall outside 0 to 48, pitch and bands both stay as they were, so they keep
    // matching.
    const auto from = bands[(size_t) span->first];
    const auto newPitch = heldPitch (*span) + 12 * (band - from);
    if (newPitch < 0 || newPitch > 48)
        return;
    const auto first = span->first, last = std::min (span->last, 15);
    if (band != from)
        p = moveNote (p, first, first, (u8) newPitch);
    // A held note has one pitch, so all its steps take the band, even when the pitch did not
    // change. The cap at 15 keeps the index inside the sixteen steps.
    for (int k = first; k <= last; ++k)
        octaves[(size_t) k] = (std::int8_t) band;
}

// Works on copies and takes them into the members after the processor has accepted them. A part
// that did not change is not sent.
void OctaveGrid::apply (int step, int band)
{
    auto p = pattern;
    auto octaves = stepOctaves;
    setBand (p, octaves, step, band);
    // A drag whose slot changed under it ends here and writes nothing more.
    if ((octaves != stepOctaves && ! processor.setOctavesLive (gesture, octaves))
        || (p != pattern && ! processor.setPatternLive (gesture, p)))
    {
        // Clearing dragging also ends the loop in mouseDrag. The members are read anew because the
        // current slot may no longer be the one the drag was editing.
        dragging = false;
        gesture = 0;
        pattern = processor.getPattern();
        spans = noteSpans (pattern);
        stepOctaves = processor.getStepOctaves (processor.getCurrentSlot());
        updateArrows();
        repaint();
        return;
    }
    if (octaves != stepOctaves)
    {
        stepOctaves = octaves;
        repaint();
    }
    if (p != pattern)
    {
        pattern = p;
        spans = noteSpans (pattern);
        updateArrows();
        repaint();
    }
}

// The changes are gathered in one copy and stored with a single applyEdit. A note over several
// steps is met once per step; this relies on effectiveBands reporting the new band after the
// first, so that the later ones do not move it again. Notes without room keep their pitch and
// band.
void OctaveGrid::setAllSteps (int band, const juce::String& label)
{
    auto copy = pattern;
    auto octaves = stepOctaves;
    for (int s = 0; s < 16; ++s)
        setBand (copy, octaves, s, band);
    auto extras = processor.currentExtras();
    extras.octaves = octaves;
    processor.applyEdit (copy, extras, label);
}

void OctaveGrid::toHomeRow()
{
    // Band 2, held to the bands on show. With a lowest band of -1 or 0 these end at 3 or 4, and
    // the result is 2.
    setAllSteps (juce::jlimit (lowestBand(), lowestBand() + 4, 2), "Octaves to the home row");
}

// All or nothing: the notes are checked first, and one without room stops the move before anything
// is changed. A pitch of 40 going up would be 52, so the whole pattern stays put.
void OctaveGrid::movePattern (int direction)
{
    const auto shift = direction > 0 ? 1 : -1;
    bool anyNote = false;
    for (const auto& span : spans)
    {
        if (span.startsOnTie)
            continue;
        anyNote = true;
        const auto p = heldPitch (span) + 12 * shift;
        if (p < 0 || p > 48)
            return;
    }
    if (! anyNote)
        return;

    const auto bands = effectiveBands (pattern, stepOctaves, scale.root);
    auto copy = pattern;
    auto octaves = stepOctaves;
    std::array<bool, 16> onNote {};
    for (const auto& span : spans)
    {
        if (span.startsOnTie)
            continue;
        setBand (copy, octaves, span.first, bands[(size_t) span.first] + shift);
        for (int k = span.first; k <= std::min (span.last, 15); ++k)
            onNote[(size_t) k] = true;
    }
    // Steps without a note shift too, but stop at the edge bands. With bands 0 to 4, a rest in
    // band 4 stays there on the way up and goes to 3 on the way down, so up and then down need not
    // restore it.
    const auto lowest = lowestBand();
    for (int s = 0; s < 16; ++s)
        if (! onNote[(size_t) s])
            octaves[(size_t) s] = (std::int8_t) juce::jlimit (lowest, lowest + 4, bands[(size_t) s] + shift);

    auto extras = processor.currentExtras();
    extras.octaves = octaves;
    processor.applyEdit (copy, extras, shift > 0 ? "Pattern octave up" : "Pattern octave down");
}

// Asks in advance what movePattern checks: a pitch of at most 36 has 12 to spare above, one of at
// least 12 has 12 below. One note can bar a direction, so pitches 6 and 40 together disable both
// keys, as does a pattern without notes.
void OctaveGrid::updateArrows()
{
    bool any = false, upRoom = true, downRoom = true;
    for (const auto& span : spans)
    {
        if (span.startsOnTie)
            continue;
        any = true;
        const auto p = heldPitch (span);
        upRoom = upRoom && p <= 36;
        downRoom = downRoom && p >= 12;
    }
    octaveUp.setEnabled (any && upRoom);
    octaveDown.setEnabled (any && downRoom);
}

void OctaveGrid::storeLocks (const StepLocks& newLocks)
{
    locks = newLocks;
    processor.setStepLocks (processor.getCurrentSlot(), locks);
    repaint();
}

//==============================================================================
// Menus

void OctaveGrid::showMenu (juce::PopupMenu menu, juce::Component* target, juce::Rectangle<int> screenArea, std::function<void (OctaveGrid&, int)> chosen)
{
    // The menu answers later, when the grid may be gone, so the callback holds a safe pointer and
    // hands chosen the grid as an argument; chosen should capture values and not this. An id of 0,
    // a dismissed menu, does nothing.
    juce::Component::SafePointer<OctaveGrid> safe (this);
    // What the menu offers belongs to the session it was opened in.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withTargetScreenArea (screenArea),
                        [safe, chosen, asked = zarn::ui::AskedIn (processor)] (int id)
                        {
                            if (safe != nullptr && id != 0)
                                asked.answer (safe, "Nothing changed", [&]
                                              { chosen (*safe, id); });
                        });
}

juce::PopupMenu OctaveGrid::bandMenu (int band) const
{
    const auto name = bandName (scale.root, band);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Octave " + name);
    menu.addItem (1, "Put every step in " + name + " (notes move by octaves)");
    menu.addItem (2, (bandAllowed (band) ? "Don't let the randomizer use " : "Let the randomizer use ") + name);
    return menu;
}

// The second item takes the same callback as a plain click on the name, so no randomizer setting
// is changed here.
void OctaveGrid::bandMenuChosen (int band, const juce::String& name, int id)
{
    if (id == 1)
        setAllSteps (band, "Every step to " + name);
    else if (id == 2 && onBandNameClicked)
        onBandNameClicked (band);
}

void OctaveGrid::showBandMenu (int band)
{
    // Rows count down from the highest band: with a lowest band of -1, band 3 is row 0 and band -1
    // is row 4.
    const auto top = (float) (lowestBand() + 4 - band) * rowHeight();
    const auto area = localAreaToGlobal (juce::Rectangle<float> (0.0f, top, keyColumn, rowHeight())).toNearestInt();
    // The name goes with the answer: the root may change while the menu is open.
    const auto name = bandName (scale.root, band);
    showMenu (bandMenu (band), this, area, [band, name] (OctaveGrid& grid, int id)
              { grid.bandMenuChosen (band, name, id); });
}

OctaveGrid::StepMenuState OctaveGrid::stepMenuState (int step) const
{
    return { step, stepInSet (locks.octave, step), wholeLocked (locks, step) };
}

juce::PopupMenu OctaveGrid::stepMenu (const StepMenuState& state) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Step " + juce::String (state.step + 1));
    menu.addItem (1, "Lock octave (the randomizer keeps the note in it)", true, state.octaveLocked);
    menu.addItem (2, "Lock the whole step (note, octave, accent, slide, tie)", true, state.wholeLocked);
    return menu;
}

// The step's bit is changed in the locks as they are now, while its new value comes from the state
// at opening: an item shown ticked unlocks. Step 3 is bit 0x08. Other ids leave before anything is
// stored.
void OctaveGrid::stepMenuChosen (const StepMenuState& state, int id)
{
    auto newLocks = locks;
    const auto bit = (StepSet) (1u << state.step);
    if (id == 1)
        newLocks.octave = state.octaveLocked ? (StepSet) (newLocks.octave & ~bit) : (StepSet) (newLocks.octave | bit);
    else if (id == 2)
        newLocks.lockStep (state.step, ! state.wholeLocked);
    else
        return;
    storeLocks (newLocks);
}

juce::PopupMenu OctaveGrid::dieMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Reset octaves: every step to " + bandName (scale.root, 2) + ", the home row");
    return menu;
}

//==============================================================================
// Mouse

void OctaveGrid::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || getHeight() <= 0)
        return;
    const auto popup = e.mods.isPopupMenu();

    if (e.position.x < keyColumn)
    {
        const auto band = bandOfRow (rowAt (e.position.y));
        // Alt narrows the names to their pill: an Alt-click beside it does nothing rather than
        // passing the band to the callback.
        if (e.mods.isAltDown() && ! popup)
        {
            if (onAllPill (e.position))
                setAllSteps (band, "All steps to " + bandName (scale.root, band));
        }
        else if (popup)
        {
            showBandMenu (band);
        }
        else if (onBandNameClicked)
        {
            onBandNameClicked (band);
        }
        return;
    }

    if (columns::stepWidth (roll.getWidth()) <= 0.0f)
        return;
    const auto step = columns::stepAt (e.position.x, roll.getWidth());
    if (popup)
    {
        const auto colW = columns::stepWidth (roll.getWidth());
        const auto area = localAreaToGlobal (juce::Rectangle<float> (keyColumn + (float) step * colW, 0.0f, colW, (float) getHeight())).toNearestInt();
        const auto state = stepMenuState (step);
        showMenu (stepMenu (state), this, area, [state] (OctaveGrid& grid, int id)
                  { grid.stepMenuChosen (state, id); });
    }
    else if (e.mods.isAltDown())
    {
        auto newLocks = locks;
        newLocks.octave = (StepSet) (newLocks.octave ^ (1u << step));
        storeLocks (newLocks);
    }
    else
    {
        dragStartPattern = pattern;
        dragging = true;
        // Ends what an earlier drag without a release left open, before its number is lost.
        processor.endGesture (gesture);
        // A drag over rests only sets their bands: no undo step for that.
        gesture = processor.beginGesture ("Octave", true);
        // Shift is read at the press, so letting it go during the drag changes nothing.
        dragKeepsBand = e.mods.isShiftDown();
        dragBand = bandOfRow (rowAt (e.position.y));
        lastDragStep = step;
        apply (step, dragBand);
    }
}

void OctaveGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto band = dragKeepsBand ? dragBand : bandOfRow (rowAt (e.position.y));
    const auto step = columns::stepAt (e.position.x, roll.getWidth());
    // Movement inside one column can still change the row, so the band is applied again.
    if (step == lastDragStep)
    {
        apply (step, band);
        return;
    }
    const auto direction = step > lastDragStep ? 1 : -1;
    // Starts beyond the step already done. From 2 to 6 with the pointer in band 3, steps 3, 4, 5
    // and 6 get band 3: passed steps take the band under the pointer now. The loop tests dragging
    // because apply may end the drag halfway.
    for (int s = lastDragStep + direction; dragging; s += direction)
    {
        apply (s, band);
        if (s == step)
            break;
    }
    lastDragStep = step;
}

void OctaveGrid::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    // One undo step of the slot the drag began in when a note moved, with
    // the notes and the bands it moved.
    processor.endGesture (std::exchange (gesture, 0), "Octave");
}

void OctaveGrid::mouseMove (const juce::MouseEvent& e)
{
    const auto inNames = e.position.x < keyColumn;
    setMouseCursor (inNames ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const auto band = inNames ? bandOfRow (rowAt (e.position.y)) : noBand;
    const auto onAll = inNames && onAllPill (e.position);
    if (band != hoverBand || onAll != hoverOnAll)
    {
        hoverBand = band;
        hoverOnAll = onAll;
        repaintNames();
    }
}

void OctaveGrid::mouseExit (const juce::MouseEvent&)
{
    // Without a hovered band paint draws no pill and getTooltip falls back to the general text.
    hoverBand = noBand;
    hoverOnAll = false;
    repaintNames();
}

void OctaveGrid::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaintNames();
}

void OctaveGrid::repaintNames()
{
    repaint (0, 0, columns::keyColumn, getHeight());
}

juce::String OctaveGrid::getTooltip()
{
    const auto mouse = getMouseXYRelative();
    if (altMode->altDown && mouse.x <= columns::keyColumn - 1 && hoverBand != noBand)
        return zarn::words::forPlatform ("Alt: \"all\" puts every step in " + bandName (scale.root, hoverBand)
                                         + " (each note moves by octaves and keeps its row; one that would leave C0-C4 stays). One undo step.");
    return SettableTooltipClient::getTooltip();
}

//==============================================================================
// Layout and drawing

void OctaveGrid::resized()
{
    const auto h = getHeight();
    // The die takes the height less 4, up to 24, and sits in the middle; the arrows are 8 to 16
    // high, 3 pixels above and below it. A height of 80 gives a die of 24 at y 28 and arrows of 16
    // at y 9 and 55.
    const auto s = juce::jmin (h, 28) - 4;
    const auto y = (h - s) / 2;
    die.setBounds (2, y, s, s);
    auto a = juce::jmin (y - 3, 16);
    if (a < 9)
        a = 8;
    octaveUp.setBounds (2, y - 3 - a, s, a);
    octaveDown.setBounds (2, y + s + 3, s, a);
}

void OctaveGrid::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto rowH = rowHeight();
    const auto height = (float) getHeight();

    // The band names, their randomizer marks and, while Alt is held, the
    // "all" pill of the row under the pointer.
    for (int r = 0; r < 5; ++r)
    {
        const auto band = bandOfRow (r);
        const auto top = (float) r * rowH;
        const bool allowed = bandAllowed (band);
        g.setColour (juce::Colour (allowed ? 0xff9a9ca1 : 0x739a9ca1));
        g.setFont (juce::Font (juce::jmin (rowH - 2.0f, 10.0f), juce::Font::bold));
        // Names such as "F#-1" are squeezed rather than run under the keys.
        const auto namesLeft = juce::jmax (4, die.getRight() + 1);
        g.drawFittedText (bandName (scale.root, band), juce::Rectangle<float> ((float) namesLeft, top, 43.0f - (float) namesLeft, rowH).toNearestInt(), juce::Justification::centredRight, 1, 0.6f);

        const juce::Rectangle<float> mark (47.0f, top + (rowH - 7.0f) / 2.0f, 7.0f, 7.0f);
        const auto colour = style::octaveColour (band);
        if (allowed)
        {
            g.setColour (colour);
            g.fillRect (mark);
            g.drawRect (mark, 1.5f);
        }
        else
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0xcc));
            g.drawRect (mark, 1.5f);
        }

        if (altMode->altDown && band == hoverBand)
        {
            const juce::Rectangle<float> pill (24.0f, top + 1.0f, 20.0f, juce::jmax (rowH - 2.0f, 0.0f));
            g.setColour (hoverOnAll ? style::lampOn : juce::Colour (0xff4a4d53));
            g.fillRoundedRectangle (pill, 2.0f);
            g.setColour (hoverOnAll ? juce::Colours::black : juce::Colours::white);
            g.setFont (juce::Font (juce::jmin (rowH - 2.0f, 9.5f), juce::Font::bold));
            g.drawText ("all", pill, juce::Justification::centred);
        }
    }

    // The step cells, over the roll's step columns.
    const auto colW = columns::stepWidth (roll.getWidth());
    g.reduceClipRegion (columns::keyColumn, 0, (int) std::ceil (colW * 16.0f), getHeight());
    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (keyColumn + (float) playheadStep * colW, 0.0f, colW, height);
    }

    const auto bands = effectiveBands (pattern, stepOctaves, scale.root);
    for (int s = 0; s < 16; ++s)
    {
        const auto stepBand = bands[(size_t) s];
        const auto* span = noteAt (spans, s);
        const bool octaveLocked = stepInSet (locks.octave, s);
        const auto x = keyColumn + colW * (float) s;

        for (int r = 0; r < 5; ++r)
        {
            const auto band = bandOfRow (r);
            const juce::Rectangle<float> cell (x + 4.0f, (float) r * rowH + 1.0f, juce::jmax (colW - 8.0f, 0.0f), juce::jmax (rowH - 2.0f, 0.0f));
            g.setColour (style::octaveCell);
            g.fillRoundedRectangle (cell, 2.0f);

            if (band == stepBand)
            {
                auto colour = style::octaveColour (band);
                // A step without a note still shows its band, as an outline. The continue goes to
                // the next row, so the lock marks and hatching after the row loop are still drawn.
                if (span == nullptr)
                {
                    g.setColour (colour);
                    g.drawRoundedRectangle (cell.reduced (0.75f), 2.0f, 1.5f);
                    continue;
                }
                if (octaveLocked)
                    colour = style::lockedShade (colour);
                if (s > span->first)
                {
                    // A tied step joins the cell before it.
                    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
                    // Cells are inset by 4 on both sides, so 8 more to the left closes the gap to
                    // the previous cell. Tied steps carry no number.
                    g.fillRoundedRectangle (cell.withLeft (cell.getX() - 8.0f), 2.0f);
                    continue;
                }
                g.setColour (colour);
                g.fillRoundedRectangle (cell, 2.0f);
                g.setColour (octaveLocked                           ? style::lockedText
                             : perceivedBrightness (colour) > 0.55f ? juce::Colour (0xff0d2e1c)
                                                                    : juce::Colour (0xffeaf6ef));
                g.setFont (juce::Font (juce::jmin (rowH - 2.0f, 10.0f), juce::Font::bold));
                g.drawText (juce::String (band), cell, juce::Justification::centred);
            }
            else if (span != nullptr)
            {
                // Where the note cannot go: it would leave C0-C4.
                const auto there = heldPitch (*span) + 12 * (band - stepBand);
                // The same test by which setBand refuses a move: pitch 40 in band 3 would be 52 in
                // band 4, so that cell is hatched, while band 0 gives 4 and stays open.
                if (there < 0 || there > 48)
                    style::hatch (g, cell);
            }
        }

        if (octaveLocked)
        {
            const juce::Rectangle<float> column (x + 3.0f, 1.5f, colW - 6.0f, height - 3.0f);
            style::lockedHatch (g, column, 2.0f);
            style::lockedEdge (g, { column.getX() + 0.5f, 2.0f, juce::jmax (colW - 7.0f, 0.0f), juce::jmax (height - 4.0f, 0.0f) }, 3.0f);
        }
        // Past the pattern's length the column is hatched, yet the mouse handlers still accept it.
        if (s >= pattern.stepCount)
            style::hatch (g, { x, 0.0f, colW, height });
    }
}
