/*
 * Draws the 64 pattern slots as a 4 x 16 grid and turns presses, keys and hovering into slot
 * actions. cellBounds is the one source of geometry: painting uses it directly, and slotAt
 * searches it to find the slot under a point, so what is drawn and what is hit agree. paint takes
 * each slot's look from `cells` and the press and drag marks from the fields mouseDown sets up.
 * Choosing a slot changes no highlight here: the request goes to the processor, and the highlight
 * moves once the owner has updated `cells`.
 */
#include "ui/unit/MemoryGrid.h"

#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

namespace
{
// Width kept free at the left for the row numbers 1-4; halfGap separates columns 7 and 8, counted
// from 0. cellBounds takes both off the width before dividing by 16.
constexpr float groupColumn = 14.0f;
constexpr float halfGap = 6.0f;
constexpr float cornerRadius = 2.5f;

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}
} // namespace

const juce::Colour MemoryGrid::usedFill { 0xff5a5d63 };
const juce::Colour MemoryGrid::unitMark { 0xff5fd3a6 };
const juce::Colour MemoryGrid::fileMark { 0xffb9a2ff };

// Keeps only a reference, so the processor must outlive the grid. Without the focus request in the
// body, keyPressed would get no keys.
MemoryGrid::MemoryGrid (KelvaneAudioProcessor& p) : processor (p)
{
    setWantsKeyboardFocus (true);
}

MemoryGrid::~MemoryGrid()
{
    ghost.reset();
    unitText.clear();
    onStatus = nullptr;
}

juce::String MemoryGrid::shortName (int slot)
{
    // Held to range first, so 70 reads as 63, "4-B8". Slot 24 gives group 24 / 16 + 1 = 2, column
    // 8 and so half B, number 24 % 8 + 1 = 1: "2-B1".
    slot = juce::jlimit (0, 63, slot);
    return juce::String (slot / 16 + 1) + "-" + (slot % 16 < 8 ? "A" : "B") + juce::String (slot % 8 + 1);
}

//==============================================================================
// Geometry

juce::Rectangle<float> MemoryGrid::cellBounds (int slot) const
{
    // At 404 x 80 a full cell is (404 - 14 - 6) / 16 = 24 wide and 20 high. Slot 24 (column 8, row
    // 1) starts at x = 14 + 6 + 192 = 212, y = 20, and the inset makes it 213, 21, 22 x 18.
    const auto cw = ((float) getWidth() - groupColumn - halfGap) / 16.0f;
    const auto ch = (float) getHeight() / 4.0f;
    const int column = slot % 16, row = slot / 16;
    const auto x = groupColumn + (column >= 8 ? halfGap : 0.0f) + (float) column * cw;
    return { x + 1.0f, (float) row * ch + 1.0f, cw - 2.0f, ch - 2.0f };
}

int MemoryGrid::slotAt (juce::Point<float> p) const
{
    // Growing by 1 px undoes the inset of cellBounds, so neighbours meet with no dead strip
    // between them. The row-number column and the gap between the halves still belong to no slot:
    // at width 404, x = 208 gives -1.
    for (int s = 0; s < 64; ++s)
        if (cellBounds (s).expanded (1.0f).contains (p))
            return s;
    return -1;
}

float MemoryGrid::labelHeight() const
{
    const auto ch = (float) getHeight() / 4.0f;
    // Grid height 64 gives (16 - 2) x 0.68 = 9.52; height 80 would give 12.24 and is held to 12.
    return juce::jlimit (9.0f, 12.0f, (ch - 2.0f) * 0.68f);
}

//==============================================================================
// Painting

void MemoryGrid::paint (juce::Graphics& g)
{
    const auto ch = (float) getHeight() / 4.0f;

    g.setFont (boldFont (12.0f));
    g.setColour (style::inkOn (*this, style::panelText));
    for (int r = 0; r < 4; ++r)
        g.drawText (juce::String (r + 1),
                    juce::Rectangle<float> (0.0f, (float) r * ch + 1.0f, 11.0f, ch - 2.0f),
                    juce::Justification::centredRight,
                    false);

    const auto labelSize = labelHeight();
    for (int s = 0; s < 64; ++s)
    {
        const auto& cell = cells[(size_t) s];
        const auto r = cellBounds (s);
        const auto inner = r.reduced (0.5f);
        const auto label = juce::String (s % 16 < 8 ? "A" : "B") + juce::String (s % 8 + 1);

        // The current slot is tested first, so it is drawn lit even when it is unused.
        if (cell.current)
        {
            g.setColour (style::lampOn);
            g.fillRoundedRectangle (r, cornerRadius);
            g.setColour (juce::Colours::black);
            g.drawRoundedRectangle (inner, cornerRadius, 1.5f);
            g.setFont (boldFont (labelSize));
            // Raised 1 px to leave room for the unit's bar at the bottom edge; the label of an
            // unused slot, which gets no bar, stays centred.
            g.drawText (label, r.translated (0.0f, -1.0f), juce::Justification::centred, true);
        }
        else if (cell.used)
        {
            g.setColour (usedFill);
            g.fillRoundedRectangle (r, cornerRadius);
            g.setColour (cell.hasNotes ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
            g.setFont (cell.hasNotes ? boldFont (labelSize) : juce::Font (labelSize));
            g.drawText (label, r.translated (0.0f, -1.0f), juce::Justification::centred, true);
        }
        else
        {
            g.setColour (style::engrave);
            g.drawRoundedRectangle (inner, cornerRadius, 1.0f);
            g.setColour (style::inkOn (*this, style::panelDim));
            g.setFont (juce::Font (labelSize));
            g.drawText (label, r, juce::Justification::centred, true);
        }

        // An origin left on an unused slot is not drawn. On the lit current cell the mark turns
        // dark, and then only its place, bottom or left, tells unit from file.
        if (cell.used && cell.origin != 0)
        {
            const auto mark = cell.current ? juce::Colours::black.withAlpha ((juce::uint8) 0xb2)
                                           : (cell.origin == 1 ? unitMark : fileMark);
            g.setColour (mark);
            if (cell.origin == 1)
            {
                const auto w = 0.46f * r.getWidth();
                g.fillRoundedRectangle ({ r.getCentreX() - w / 2.0f, r.getBottom() - 3.4f, w, 2.0f }, 1.0f);
            }
            else if (cell.origin == 2)
            {
                const auto h = 0.55f * r.getHeight();
                g.fillRoundedRectangle ({ r.getX() + 1.9f, r.getCentreY() - h / 2.0f, 2.2f, h }, 1.0f);
            }
        }

        if (cell.pending)
        {
            juce::Path outline;
            outline.addRoundedRectangle (r.expanded (1.5f), 3.5f);
            juce::Path dashed;
            const float dashes[] { 3.0f, 2.0f };
            // createDashedStroke yields the dashes as a shape, 3 px on and 2 px off, which is why
            // it is filled and not stroked.
            juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (style::lampOn);
            g.fillPath (dashed);
        }

        if (cell.used && cell.edited)
        {
            g.setColour (cell.current ? juce::Colours::black : juce::Colour (0xffffc04a));
            g.setFont (boldFont (11.0f));
            g.drawText ("*", juce::Rectangle<float> (r.getRight() - 8.0f, r.getY() - 1.0f, 8.0f, 9.0f), juce::Justification::centred, false);
        }
    }

    // Drawn after the whole loop: the ring reaches past the 1 px inset into the neighbouring
    // cells, which would otherwise paint over it. A press shows this until it becomes a drag, then
    // the block below takes over.
    if (pressedSlot >= 0 && pressedSlot < 64 && ! dragging)
    {
        const auto r = cellBounds (pressedSlot);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (r, cornerRadius);
        g.setColour (style::inkOn (*this, style::panelText));
        g.drawRoundedRectangle (r.expanded (3.0f), 4.5f, 2.0f);
    }

    if (dragging && dragFrom >= 0 && dragFrom < 64)
    {
        const auto r = cellBounds (dragFrom);
        // A veil of the panel's colour fades the slot being dragged, so it looks lifted out of its
        // place.
        g.setColour (style::panelColourOf (*this).withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (r, cornerRadius);

        juce::Path outline;
        outline.addRoundedRectangle (r.reduced (0.5f), cornerRadius);
        juce::Path dashed;
        const float dashes[] { 2.0f, 2.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (style::inkOn (*this, style::panelText));
        g.fillPath (dashed);

        // Uses the ink set just above. No frame appears while the pointer is over the slot the
        // drag started from.
        if (dropTarget >= 0 && dropTarget < 64 && dropTarget != dragFrom)
            g.drawRoundedRectangle (cellBounds (dropTarget).expanded (1.5f), 3.0f, 2.5f);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (style::knobBlue.withAlpha ((juce::uint8) 0x99));
        g.drawRect (getLocalBounds(), 1);
    }
}

//==============================================================================
// Clicks and keys

void MemoryGrid::mouseDown (const juce::MouseEvent& e)
{
    // Comes before the hit test, so a press between the cells also gives the grid the keyboard.
    grabKeyboardFocus();

    const int slot = slotAt (e.position);
    if (slot < 0)
        return;

    // Returns before any press state is set, so a menu press neither requests the slot nor can
    // begin a drag from it.
    if (e.mods.isPopupMenu())
    {
        showMenu (slot);
        return;
    }

    // Records the session before anything else happens, replacing the record of an earlier press,
    // so that a drop can be checked against the session this press began in.
    dragBegun.emplace (processor);
    processor.requestSlot (slot);
    dragFrom = slot;
    pressedSlot = slot;
    dropTarget = -1;
    dragging = false;
    // With the cell of slot 24 centred on (224, 30), a press at (230, 33) stores (6, 3).
    grabOffset = e.position - cellBounds (slot).getCentre();
    repaint();
}

int MemoryGrid::currentSlot() const
{
    // Asks the processor and not the `current` flags in `cells`, which are only as fresh as the
    // owner's last update.
    return processor.getCurrentSlot();
}

bool MemoryGrid::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int current = currentSlot();

    // Any other Command key, the arrows included, returns false here and is left to the parents.
    // The three shortcuts count as handled even when there is nothing to copy or paste.
    if (mods.isCommandDown() && ! mods.isShiftDown())
    {
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        if (code == 'C')
            copySlot (current);
        else if (code == 'X')
            cutSlot (current);
        else if (code == 'V')
            pasteInto (current);
        else
            return false;
        return true;
    }

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        clearSlot (current);
        return true;
    }

    // Stays -1 at an edge of the grid, so moves never wrap: right from slot 15 does not reach 16,
    // while down from 20 gives 36. The unhandled key is then passed on.
    int next = -1;
    if (code == juce::KeyPress::rightKey && current % 16 != 15)
        next = current + 1;
    else if (code == juce::KeyPress::leftKey && current % 16 != 0)
        next = current - 1;
    else if (code == juce::KeyPress::downKey && current / 16 != 3)
        next = current + 16;
    else if (code == juce::KeyPress::upKey && current / 16 != 0)
        next = current - 16;

    if (next < 0)
        return false;
    processor.requestSlot (next);
    return true;
}

//==============================================================================
// Tooltips

juce::String MemoryGrid::getTooltipFor (juce::Point<int> p) const
{
    const int s = slotAt (p.toFloat());
    if (s < 0)
        return "The pattern memory: 4 groups x 16 patterns, as on the unit. Click a slot to edit it; "
               "drag one out of the window onto a DAW track to drop it there as MIDI.";

    const auto& cell = cells[(size_t) s];
    auto text = "Group " + juce::String (s / 16 + 1) + ", pattern " + juce::String (s % 16 + 1) + " (" + shortName (s) + "): ";

    if (cell.used)
    {
        // The note count is taken from the processor at the moment of the call; the rest of the
        // sentence relies on `cells`.
        const auto notes = (int) zarn::domain::noteSpans (processor.getSlotPattern (s)).size();
        text << notes << " note(s)";
        if (cell.origin == 1)
            text << (cell.edited ? ". From the unit (bar along the bottom), edited since (*): it differs from what the unit holds."
                                 : ". From the unit (bar along the bottom), the same as the unit holds.");
        else if (cell.origin == 2)
            text << (cell.edited ? ". From a file (bar down the left), edited since (*): not saved."
                                 : ". From a file (bar down the left), as it was opened or saved.");
        else
            text << ". Made here: never read from the unit or opened from or saved to a file on its own.";
    }
    else
    {
        text << "not used yet (never read, loaded or edited; send all skips it)";
    }

    text << "\nRight-click: copy, cut, paste, swap, clear. Drag to another slot: move (Alt: copy, Shift: swap). "
            "Drag out of the window onto a DAW track: the pattern as MIDI.";

    if (unitText.isNotEmpty())
        text << "\n\nThe unit: " << unitText;

    // Applied last, so that it also covers the unit's status appended above.
    return zarn::words::forPlatform (text);
}

juce::String MemoryGrid::getTooltip()
{
    // The tooltip call brings no position, so the main pointer's is used; a null source component
    // means screen coordinates.
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return getTooltipFor (getLocalPoint (nullptr, screen).roundToInt());
}
