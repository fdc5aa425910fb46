// The memory grid's slot operations: the clipboard, clearing, drops between
// slots, the slot menu, the drag with its card and the drag out of the window.

#include "core/files/MidiFileIO.h"
#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/Style.h"
#include "ui/unit/MemoryGrid.h"

#include <cmath>

namespace style = zarn::ui::style;
using zarn::domain::Pattern;
using SlotSource = zarn::SessionState::SlotSource;

namespace
{
// Stops at the first span that begins on a real step rather than on a tie. A pattern of rests, or
// one whose spans all begin on a tie, therefore counts as holding no note. put asks this before it
// lets a slot keep its unset-scale mark.
bool holdsANote (const Pattern& p)
{
    for (const auto& span : zarn::domain::noteSpans (p))
        if (! span.startsOnTie)
            return true;
    return false;
}

/** The source a pattern keeps when it lands in slot `to` after coming from
    slot `from`: what the unit holds at `from` says nothing about `to`, so a
    unit source stays behind; a file source goes with the pattern. */
std::optional<SlotSource> sourceLandingIn (int to, int from, const std::optional<SlotSource>& source)
{
    // A pattern the unit held at slot 3 and pasted into slot 7 lands without a source; pasted back
    // into slot 3 it keeps the source.
    if (to != from && source.has_value() && source->origin == zarn::SessionState::Origin::unit)
        return std::nullopt;
    return source;
}

// Alt is tested first, so Alt and Shift held together mean copy. mouseDrag asks this for the hint
// and mouseUp asks again, so the keys held at release decide what the drop does.
MemoryGrid::Drop dropFor (juce::ModifierKeys mods)
{
    if (mods.isAltDown())
        return MemoryGrid::Drop::copy;
    if (mods.isShiftDown())
        return MemoryGrid::Drop::swap;
    return MemoryGrid::Drop::move;
}

// The ids start at 1 because a JUCE menu reports 0 when it is dismissed with nothing chosen, and
// showMenu drops that result. buildMenu hands these ids out and menuChosen switches on them, so a
// new entry needs a place in both.
enum MenuId
{
    editId = 1,
    copyId,
    cutId,
    pasteId,
    swapId,
    clearId
};
} // namespace

// Callers write their shortcuts with Cmd and leave the platform's wording to this one place. With
// no listener set, the sentence is dropped.
void MemoryGrid::say (const juce::String& sentence)
{
    if (onStatus)
        onStatus (zarn::words::forPlatform (sentence));
}

// Gathers into one value what put later writes back. Mutes are not part of it, so a copy, paste or
// drop does not carry them; dragOut reads them from the slot itself.
MemoryGrid::SlotContent MemoryGrid::readSlot (int slot) const
{
    const auto v = processor.getSlot (slot);
    SlotContent c;
    c.pattern = v.pattern;
    c.octaves = v.octaves;
    c.source = v.source;
    c.scale = { v.scale, v.scaleUnset };
    c.extras = v.dumpExtras;
    return c;
}

//==============================================================================
// put

void MemoryGrid::put (int slot,
                      const Pattern& pattern,
                      const std::optional<zarn::protocol::DumpExtras>& extras,
                      const SlotScale& slotScale,
                      const zarn::domain::Bands& octaves,
                      const juce::String& label,
                      const std::optional<SlotSource>& source)
{
    // One undo step of the slot holds all of it, so undo gives back the
    // whole slot as it was: scale, bands, source, dump bytes, used flag.
    processor.changeSlotAsOneStep (slot,
                                   label,
                                   [&]
                                   {
                                       processor.setSlotPattern (slot, pattern, label);
                                       processor.restoreSlotSource (slot, source);
                                       processor.setSlotScale (slot, slotScale.scale);
                                       // The unset mark stays on only when the pattern holds a
                                       // note, so a slot emptied to rests ends with the mark off
                                       // even if it was on before.
                                       processor.setScaleUnset (slot, slotScale.unset && holdsANote (pattern));
                                       processor.setStepOctaves (slot, octaves);

                                       if (extras.has_value())
                                       {
                                           // The first two bytes address the slot as group and
                                           // pattern, both counted from 0, so they are rewritten
                                           // for the slot being filled: slot 37 becomes 2 and 5.
                                           // Left as they came, they would still point at the slot
                                           // the bytes were copied from.
                                           auto addressed = *extras;
                                           addressed[0] = (std::uint8_t) (slot / 16);
                                           addressed[1] = (std::uint8_t) (slot % 16);
                                           processor.noteDumpSourceFor (slot, addressed);
                                       }
                                       else
                                       {
                                           // Without this the slot would keep the dump bytes of
                                           // the pattern that was just replaced.
                                           processor.forgetDumpSourceFor (slot);
                                       }
                                   });
}

//==============================================================================
// Clipboard and clearing

void MemoryGrid::copySlot (int slot)
{
    // The clip holds the content as it is now, so later edits of the slot do not change what is
    // pasted. It also records the slot number, which pasteInto needs for the source rule and the
    // menu for its Paste and Swap names.
    const auto c = readSlot (slot);
    clipboard = Clip { c.pattern, c.extras, c.scale, c.octaves, slot, c.source };
    say ("Copied " + shortName (slot) + ". Paste with Cmd+V or the right-click menu.");
}

// The new pattern is made from the slot's own one, which is how its step count and triplet
// survive; scale, octaves, extras and source go back in as read. put opens a step for the same
// slot inside this one, under the same label.
void MemoryGrid::emptySlot (int slot, const juce::String& label)
{
    // Read and written in one step: a restore comes before or after it.
    processor.changeSlotAsOneStep (slot,
                                   label,
                                   [&]
                                   {
                                       const auto c = readSlot (slot);
                                       put (slot, zarn::domain::clearPattern (c.pattern), c.extras, c.scale, c.octaves, label, c.source);
                                   });
}

void MemoryGrid::clearSlot (int slot)
{
    // An unused slot has nothing to clear: marking it used with rests would
    // only make send all write an empty pattern over the unit's.
    if (! processor.isSlotUsed (slot))
        return;

    emptySlot (slot, "Clear");
    say ("Cleared " + shortName (slot) + " (every step a rest; its step count and triplet stay). Cmd+Z in that slot undoes it.");
}

void MemoryGrid::cutSlot (int slot)
{
    // Tested before the copy, so cutting an unused slot leaves the earlier clipboard in place.
    if (! processor.isSlotUsed (slot))
        return;

    // The copy has to come first, or the clipboard would receive the rests. The status sentence
    // copySlot gives is followed at once by the one for the cut.
    copySlot (slot);
    emptySlot (slot, "Cut");
    say ("Cut " + shortName (slot) + ": it is now empty, and the pattern is ready to paste. Cmd+Z in that slot undoes it.");
}

void MemoryGrid::pasteInto (int slot)
{
    if (! clipboard.has_value())
        return;

    // The clipboard stays filled after a paste, so one clip can go into several slots, with put
    // addressing the extras to each.
    const auto clip = *clipboard;
    put (slot, clip.pattern, clip.extras, clip.scale, clip.octaves, "Paste", sourceLandingIn (slot, clip.slot, clip.source));
    say ("Pasted " + shortName (clip.slot) + " into " + shortName (slot) + ". Cmd+Z in that slot undoes it.");
}

//==============================================================================
// Drops

void MemoryGrid::dropOnto (int from, int to, Drop drop)
{
    // Slots run from 0 to 63, four groups of 16. A drop of a slot on itself must stop here: a move
    // would write the pattern and then clear it again in the same slot.
    if (from == to || from < 0 || from > 63 || to < 0 || to > 63)
        return;

    const auto fromName = shortName (from), toName = shortName (to);
    const juce::String toLabel = drop == Drop::move ? "Move here" : (drop == Drop::copy ? "Copy here" : "Swap");

    // The drop and the slot it makes current are one step of `to`: a slot
    // that then follows the global scale does so in the drop's step. The
    // slots are read in it, so a restore comes before or after the drop.
    processor.changeSlotAsOneStep (to,
                                   toLabel,
                                   [&]
                                   {
                                       // Both slots are read before either is written. In a swap
                                       // the first put overwrites `to`, so its old content must
                                       // already be held in b to reach `from`.
                                       const auto a = readSlot (from);
                                       const auto b = readSlot (to);
                                       switch (drop)
                                       {
                                           case Drop::move:
                                               put (to, a.pattern, a.extras, a.scale, a.octaves, toLabel, sourceLandingIn (to, from, a.source));
                                               // Unlike emptySlot, a move leaves the emptied slot
                                               // with no source. This put opens a step of `from`,
                                               // which is why each slot undoes its own half.
                                               put (from, zarn::domain::clearPattern (a.pattern), a.extras, a.scale, a.octaves, "Move away", std::nullopt);
                                               say ("Moved " + fromName + " to " + toName + ". Each slot's Cmd+Z undoes its half.");
                                               break;

                                           case Drop::copy:
                                               put (to, a.pattern, a.extras, a.scale, a.octaves, toLabel, sourceLandingIn (to, from, a.source));
                                               say ("Copied " + fromName + " to " + toName + ". Cmd+Z in " + toName + " undoes it.");
                                               break;

                                           case Drop::swap:
                                               put (to, a.pattern, a.extras, a.scale, a.octaves, toLabel, sourceLandingIn (to, from, a.source));
                                               // The source rule is asked in the other direction
                                               // here, so in a swap a unit source is left behind on
                                               // both sides.
                                               put (from, b.pattern, b.extras, b.scale, b.octaves, toLabel, sourceLandingIn (from, to, b.source));
                                               say ("Swapped " + fromName + " and " + toName + ". Each slot's Cmd+Z undoes its half.");
                                               break;
                                       }

                                       // The drop picks `to` at once: a switch the press
                                       // requested at the pattern's end is withdrawn.
                                       processor.pickSlotNow (to);
                                   });
}

//==============================================================================
// The slot menu

juce::PopupMenu MemoryGrid::buildMenu (int slot) const
{
    const auto name = shortName (slot);
    const auto hint = [] (const juce::String& keys)
    { return "[" + zarn::words::forPlatform (keys) + "]"; };
    // These states are fixed while the menu is open, yet the clipboard or the slot may change
    // before the click. The actions behind Cut, Paste, Swap and Clear therefore test again.
    const bool filled = clipboard.has_value();
    const bool used = processor.isSlotUsed (slot);

    juce::PopupMenu m;
    // Shown counting from 1: slot 37 reads as group 3, pattern 6.
    m.addSectionHeader ("Slot " + name + "  (group " + juce::String (slot / 16 + 1) + ", pattern " + juce::String (slot % 16 + 1) + ")");
    m.addItem (editId, "Edit this slot", slot != currentSlot());
    m.addSeparator();

    m.addSectionHeader ("Copy and paste");
    // A full Item is built because the shorter addItem forms take no shortcut text. That text is
    // for display and binds no key.
    auto item = [&m] (int id, const juce::String& text, const juce::String& keys, bool enabled)
    {
        juce::PopupMenu::Item i (text);
        i.itemID = id;
        i.isEnabled = enabled;
        i.shortcutKeyDescription = keys;
        m.addItem (std::move (i));
    };
    item (copyId, "Copy", hint ("Cmd+C"), true);
    item (cutId, "Cut", hint ("Cmd+X"), used);
    item (pasteId, filled ? "Paste " + shortName (clipboard->slot) : juce::String ("Paste"), hint ("Cmd+V"), filled);
    const bool canSwap = filled && clipboard->slot != slot;
    item (swapId, canSwap ? "Swap with " + shortName (clipboard->slot) : juce::String ("Swap with the copied slot"), {}, canSwap);
    m.addSeparator();

    m.addSectionHeader ("Empty it");
    item (clearId, "Clear", hint ("Delete"), used);
    return m;
}

void MemoryGrid::showMenu (int slot)
{
    const auto target = localAreaToGlobal (cellBounds (slot)).getSmallestIntegerContainer();
    // showMenuAsync returns at once and the answer comes later, when the grid may be gone. The
    // weak reference is then null and the answer is dropped.
    juce::WeakReference<MemoryGrid> self (this);
    // The menu speaks of the slot as the session it was opened in holds it.
    buildMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target),
                                    [self, slot, asked = zarn::ui::AskedIn (processor)] (int result)
                                    {
                                        if (auto* grid = self.get(); grid != nullptr && result != 0)
                                            asked.answer (grid, "Nothing changed", [&]
                                                          { grid->menuChosen (slot, result); });
                                    });
}

void MemoryGrid::menuChosen (int slot, int result)
{
    switch (result)
    {
        case editId:
            processor.requestSlot (slot);
            break;
        case copyId:
            copySlot (slot);
            break;
        case cutId:
            cutSlot (slot);
            break;
        case pasteId:
            pasteInto (slot);
            break;
        case swapId:
            // The swap exchanges the two slots as they are now, not the copied content: if the
            // copied slot was edited after the copy, the edited pattern is what moves.
            if (clipboard.has_value() && clipboard->slot != slot)
                dropOnto (clipboard->slot, slot, Drop::swap);
            break;
        case clearId:
            clearSlot (slot);
            break;
        default:
            break;
    }
}

//==============================================================================
// Dragging

void MemoryGrid::mouseDrag (const juce::MouseEvent& e)
{
    // dragFrom is negative again after dragOut, so further movement of a press that left the
    // window is ignored.
    if (dragFrom < 0 || e.mods.isPopupMenu())
        return;

    if (! dragging)
    {
        // Movement under 5 pixels still counts as a click. Once dragging is set the distance is no
        // longer tested, so coming back to the start does not end the drag.
        if (e.getDistanceFromDragStart() < 5)
            return;
        dragging = true;
    }

    auto* top = getTopLevelComponent();
    const auto inTop = top->getLocalPoint (this, e.position);
    // Leaving the window turns the drag into a file drag. The right and bottom edges already count
    // as outside: in a window 900 wide, 899.5 is in and 900 is out.
    if (inTop.x < 0.0f || inTop.y < 0.0f || inTop.x >= (float) top->getWidth() || inTop.y >= (float) top->getHeight())
    {
        dragOut();
        return;
    }

    const int target = slotAt (e.position);
    const auto mode = dropFor (e.mods);
    placeGhost (e.position);

    auto& card = *ghost;
    // The verb stays empty over no slot or over the slot being dragged, and the card is then
    // painted without its badge.
    const auto verb = (target >= 0 && target != dragFrom) ? juce::String (mode == Drop::copy ? "copy" : mode == Drop::swap ? "swap"
                                                                                                                           : "move")
                                                          : juce::String();
    const auto label = shortName (dragFrom);
    const bool lit = cells[(size_t) dragFrom].current;
    if (card.verb != verb || card.label != label || card.lit != lit)
    {
        card.verb = verb;
        card.label = label;
        card.lit = lit;
        card.repaint();
    }

    // Drag events come with each small movement, so the status line and the grid's repaint wait
    // for a new target or mode. The card has already been moved above.
    if (target == dropTarget && mode == dropMode)
        return;
    dropTarget = target;
    dropMode = mode;

    if (target >= 0 && target != dragFrom)
    {
        const auto from = shortName (dragFrom), to = shortName (target);
        if (mode == Drop::copy)
            say ("Drop to copy " + from + " to " + to + "  (Alt held)");
        else if (mode == Drop::swap)
            say ("Drop to swap " + from + " and " + to + "  (Shift held)");
        else
            say ("Drop to move " + from + " to " + to + "  (hold Alt to copy, Shift to swap)");
    }
    repaint();
}

void MemoryGrid::placeGhost (juce::Point<float> position)
{
    if (ghost == nullptr)
        ghost = std::make_unique<Ghost>();

    // As a child of the editor, or of the top-level window when there is no editor, the card can
    // pass beyond the grid's edges without being clipped.
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = getTopLevelComponent();

    if (ghost->getParentComponent() != host)
    {
        // addChildComponent leaves visibility as it is, so the card has to be made visible
        // separately.
        ghost->setVisible (true);
        host->addChildComponent (*ghost);
    }

    const auto grab = position.roundToInt().toFloat() - grabOffset;
    const auto inHost = host->getLocalPoint (this, grab).roundToInt();
    // The card that paint draws has its centre at (32, 15) in this 64 by 50 area: 3 + 58 / 2
    // across and 3 + 24 / 2 down. Taking that off puts the centre at the pointer less grabOffset,
    // so a change to these numbers needs one in paint too.
    ghost->setBounds (inHost.x - 32, inHost.y - 15, 64, 50);
    ghost->toFront (false);
}

// Detaches the card but keeps the object for the next drag. With no card made yet, or one already
// detached, nothing happens.
void MemoryGrid::takeGhostAway()
{
    if (ghost != nullptr)
        if (auto* parent = ghost->getParentComponent())
            parent->removeChildComponent (ghost.get());
}

void MemoryGrid::mouseUp (const juce::MouseEvent& e)
{
    if (dragging && dropTarget >= 0 && dropTarget != dragFrom && dragFrom >= 0 && dragBegun.has_value())
    {
        const int from = dragFrom, to = dropTarget;
        dragBegun->answer (this, "Nothing moved", [&]
                           { dropOnto (from, to, dropFor (e.mods)); });
    }

    dragging = false;
    dragFrom = dropTarget = pressedSlot = -1;
    takeGhostAway();
    repaint();
}

void MemoryGrid::dragOut()
{
    // The slot is kept aside because the drag state is reset before the file drag begins; later
    // mouse events of the same press then find dragFrom at -1 and drop nothing.
    const int slot = dragFrom;
    dragging = false;
    dragFrom = dropTarget = pressedSlot = -1;
    takeGhostAway();
    repaint();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kelvane drag");
    folder.createDirectory();
    // The name depends on the slot alone, so dragging the same slot again replaces its earlier
    // file.
    const auto file = folder.getChildFile ("Kelvane " + shortName (slot) + ".mid");

    double tempo = 120.0;
    if (auto* parameter = processor.parameters.getParameter (zarn::params::id::tempo))
        tempo = parameter->convertFrom0to1 (parameter->getValue());

    const auto v = processor.getSlot (slot);
    // Muted steps are written as rests, so the file holds what is heard; the slot's own pattern is
    // not changed.
    const auto heard = zarn::domain::withMutesAsRests (v.pattern, v.mutes);

    const auto bytes = zarn::midifile::write ({ { shortName (slot), heard } }, tempo);
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        say ("Could not write " + file.getFullPathName() + " to drag it out.");
        return;
    }

    say ("Dragging " + shortName (slot) + " as MIDI: drop it on a track in your DAW.");
    // The false means the receiving program may not move the file, just read or copy it.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

//==============================================================================
// The drag card

MemoryGrid::Ghost::Ghost()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void MemoryGrid::Ghost::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // In the 64 by 50 area this gives a card 58 wide and 24 high; the cap of 24 leaves room below
    // for the badge.
    const juce::Rectangle<float> card (3.0f, 3.0f, juce::jmax (w - 6.0f, 0.0f), juce::jmin (juce::jmax (h - 6.0f, 0.0f), 24.0f));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
    g.fillRoundedRectangle (card.withPosition (4.5f, 5.5f), 3.0f);

    g.setColour ((lit ? style::lampOn : style::capDark).withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (card, 3.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
    g.drawRoundedRectangle ({ 3.5f, 3.5f, card.getWidth() - 1.0f, card.getHeight() - 1.0f }, 3.0f, 1.5f);

    g.setColour (lit ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (label, card, juce::Justification::centred, true);

    if (verb.isEmpty())
        return;

    const juce::Font badgeFont (11.0f, juce::Font::bold);
    const auto badgeW = std::ceil (badgeFont.getStringWidthFloat (verb)) + 10.0f;
    // The badge starts at 24 + 6 = 30 and ends at 45, inside the 50 pixel height, and has 5 pixels
    // on each side of the word.
    const juce::Rectangle<float> badge ((w - badgeW) / 2.0f, card.getHeight() + 6.0f, badgeW, 15.0f);

    const auto panel = style::panelColourOf (*this);
    const auto r = panel.getFloatRed(), gr = panel.getFloatGreen(), b = panel.getFloatBlue();
    // Weighted brightness from 0 to 1, with green counting most; the weights add up to 1, so a
    // grey gives its own level. Grey 0.4 is dark and gets the light badge, while exactly 0.5
    // counts as light and gets the dark one.
    const bool dark = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b) < 0.5f;

    g.setColour ((dark ? style::panelTextLight : style::panelText).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (dark ? style::panelText : style::panel);
    g.setFont (badgeFont);
    g.drawText (verb, badge, juce::Justification::centred, false);
}
