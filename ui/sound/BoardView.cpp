/*
 * Draws the pedalboard and turns two sideways drags, of a slot or of the FILTER bar, into at most
 * one host call each. The resting places hang on split: slotX and filterBarBounds compute them
 * from it, so it has to be up to date before layoutSlots runs. While the pointer moves, only the
 * view's own fields change (split, or dragSlot and dragTarget) and layoutSlots shifts the panels
 * to match. On release the host is told and the view is filled again from what the host holds. The
 * two drags share grabOffset, so neither starts while the other is under way.
 */
#include "ui/sound/BoardView.h"

#include "engine/StompParameters.h"

#include <cmath>

namespace zarn::ui
{
namespace theme = stomp::ui::theme;

namespace
{
// A slot is 196 wide, so this pitch leaves 14 between neighbours. filterGap is the bar's 40 plus
// another 14: with split 3, slot 2 ends at 632, the bar covers 646 to 686 and slot 3 starts at
// 700.
constexpr int slotPitch = 210;
constexpr int filterGap = 54;
constexpr int barLeft = 16;
// The bar's x with all six slots before it: 16 + 6 * 210.
constexpr int barRight = 1276;
constexpr int animationMs = 140;

juce::ComponentAnimator& animator()
{
    return juce::Desktop::getInstance().getAnimator();
}
} // namespace

//==============================================================================
BoardView::FilterBar::FilterBar (BoardView& o)
    : owner (o)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTooltip ("The synth's filter. Drag it between two pedals: the pedals to its left run before the filter (the filter shapes what they make), "
                "the rest after it (as pedals after a 303). All the way left: every pedal after the filter; all the way right: every pedal before it. "
                "Not automatable: it changes the latency");
}

BoardView::FilterBar::~FilterBar() = default;

void BoardView::FilterBar::mouseDown (const juce::MouseEvent& e)
{
    // A slot in mid-drag blocks the bar, because both gestures use grabOffset and a changed split
    // would move the places the slot is measured against.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || owner.dragSlot >= 0)
        return;

    owner.filterDragging = true;
    // Measured in the board's coordinates: the bar moves with the pointer, and its own coordinates
    // would move along.
    owner.grabOffset = e.getEventRelativeTo (&owner).x - (barLeft + slotPitch * owner.split);
    toFront (false);
}

void BoardView::FilterBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! owner.filterDragging)
        return;

    const auto pos = juce::jlimit (barLeft, barRight, e.getEventRelativeTo (&owner).x - owner.grabOffset);
    // Only x is free here. The other three numbers have to match filterBarBounds, or the bar would
    // jump or change size on release.
    setBounds (pos, 30, 40, 346);

    // The split follows the nearest resting place: pos 330 gives 314 / 210 = 1.495, so 1; pos 331
    // gives exactly 1.5, which rounds away from zero to 2.
    const auto s = juce::jlimit (0, numSlots, (int) std::lround ((double) (pos - barLeft) / slotPitch));
    if (s != owner.split)
    {
        // Set before the layout, since slotX reads it. layoutSlots leaves the bar alone while
        // filterDragging is set, so the bar stays under the pointer and only the slots jump sides.
        owner.split = s;
        owner.layoutSlots (true);
        owner.repaint();
    }
}

void BoardView::FilterBar::mouseUp (const juce::MouseEvent&)
{
    if (! owner.filterDragging)
        return;

    // The engine hears of the new place once, on release.
    owner.filterDragging = false;
    // A plain click, or a drag that ends at the split it began with, sets nothing.
    if (owner.split != owner.splitFromEngine())
        owner.host.setValue (stomp::splitRow, (float) owner.split);

    // Read back rather than kept, so the board ends up showing the host's value even if that is
    // not the one just sent.
    owner.split = owner.splitFromEngine();
    owner.layoutSlots (true);
    setBounds (owner.filterBarBounds());
    owner.repaint();
}

void BoardView::FilterBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (theme::filterBar);
    g.fillRoundedRectangle (w / 2.0f - 2.5f, 0.0f, 5.0f, h, 2.5f);
    g.fillRoundedRectangle (0.0f, h / 2.0f - 26.0f, w, 52.0f, 6.0f);

    g.setColour (theme::onColour);
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText ("FILTER", juce::Rectangle<float> (0.0f, h / 2.0f - 26.0f, w, 32.0f), juce::Justification::centredBottom, false);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText ("< drag >", juce::Rectangle<float> (0.0f, h / 2.0f + 4.0f, w, 16.0f), juce::Justification::centredTop, false);
}

//==============================================================================
BoardView::BoardView (stomp::Host& h)
    : host (h),
      input (h, 30, "Input"),
      lowKeep (h, 33, "Low Keep"),
      gate (h, 34, "Gate"),
      mix (h, 32, "Mix"),
      output (h, 31, "Output"),
      limiter (h, 35, "Limiter"),
      dcBlock (h, 36, "DC Block"),
      inMeter ([&h]
               { return h.takeInputPeakDb(); }),
      outMeter ([&h]
                { return h.takeOutputPeakDb(); }),
      filterBar (*this)
{
    for (auto* key : { &limiter, &dcBlock })
    {
        key->setColour (juce::TextButton::buttonOnColourId, theme::meter.withAlpha ((juce::uint8) 0xd9));
        key->setColour (juce::TextButton::textColourOnId, theme::onColour);
    }

    inMeter.setTooltip ("The level going into the first pedal in use (after Input); red at 0 dB");
    outMeter.setTooltip ("The level leaving the board (after Output); red at 0 dB");

    setLookAndFeel (&lookAndFeel);
    // Needed before the first layout, which takes the x of the slots and the bar from it.
    split = splitFromEngine();

    for (int i = 0; i < numSlots; ++i)
    {
        auto* panel = slots.add (new stomp::ui::SlotPanel (host, i));
        panel->setSize (slotWidth, slotHeight);
        // The callbacks capture this. The board owns the panels through slots, so they do not
        // outlive it.
        panel->onDragStart = [this] (stomp::ui::SlotPanel& p, int x)
        { startSlotDrag (p, x); };
        panel->onDragMove = [this] (stomp::ui::SlotPanel& p, int x)
        { moveSlotDrag (p, x); };
        panel->onDragEnd = [this] (stomp::ui::SlotPanel&)
        { endSlotDrag (false); };
        addAndMakeVisible (panel);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &input, &lowKeep, &gate, &mix, &output, &limiter, &dcBlock, &inMeter, &outMeter, &filterBar })
        addAndMakeVisible (c);

    // Comes last: it triggers resized(), and layoutSlots can place only panels that are already in
    // slots.
    setSize (boardWidth, boardHeight);
}

BoardView::~BoardView()
{
    // The animator is the desktop's and outlives the board. Passing false leaves a panel where it
    // is instead of sending it to its destination.
    for (auto* panel : slots)
        animator().cancelAnimation (panel, false);
    // The Component base is destroyed after the lookAndFeel member, so it must not still point at
    // it.
    setLookAndFeel (nullptr);
}

int BoardView::slotX (int i) const noexcept
{
    // Slots from index split onward stand right of the bar. With split 2, slot 1 is at 226 and
    // slot 2 at 16 + 420 + 54 = 490.
    return 16 + slotPitch * i + (i >= split ? filterGap : 0);
}

juce::Rectangle<int> BoardView::filterBarBounds() const noexcept
{
    return { barLeft + slotPitch * split, 30, 40, 346 };
}

int BoardView::splitFromEngine() const
{
    return juce::jlimit (0, numSlots, (int) std::lround (host.getValue (stomp::splitRow)));
}

void BoardView::resized()
{
    layoutSlots (false);
    input.setBounds (40, 380, 60, 84);
    inMeter.setBounds (110, 392, 8, 56);
    lowKeep.setBounds (150, 380, 60, 84);
    gate.setBounds (226, 380, 60, 84);
    mix.setBounds (636, 380, 60, 84);
    dcBlock.setBounds (1004, 409, 84, 26);
    limiter.setBounds (1100, 409, 84, 26);
    outMeter.setBounds (1214, 392, 8, 56);
    output.setBounds (1232, 380, 60, 84);
}

void BoardView::layoutSlots (bool animate)
{
    for (int i = 0; i < slots.size(); ++i)
    {
        // moveSlotDrag places this panel under the pointer; a layout must not pull it away.
        if (i == dragSlot)
            continue;

        // During a drag the slots between the dragged one and its target
        // step aside by one place.
        auto place = i;
        if (dragSlot >= 0 && dragTarget >= 0)
        {
            // Dragging slot 4 to place 1 sends slots 1, 2 and 3 to places 2, 3 and 4. The other
            // way round, slot 1 to place 4 sends slots 2, 3 and 4 to places 1, 2 and 3. Either way
            // the target place is left open.
            if (dragTarget < dragSlot && i >= dragTarget && i < dragSlot)
                place = i + 1;
            else if (dragSlot < dragTarget && i > dragSlot && i <= dragTarget)
                place = i - 1;
        }

        auto* panel = slots[i];
        const juce::Rectangle<int> target (slotX (place), slotY, slotWidth, slotHeight);
        if (animate)
        {
            if (panel->getBounds() != target)
                animator().animateComponent (panel, target, 1.0f, animationMs, false, 1.0, 1.0);
        }
        else
        {
            // An animation still running would carry on moving the panel after setBounds.
            animator().cancelAnimation (panel, false);
            panel->setBounds (target);
        }
    }

    if (! filterDragging)
        filterBar.setBounds (filterBarBounds());
}

void BoardView::startSlotDrag (stomp::ui::SlotPanel& panel, int x)
{
    const auto i = panel.slot;
    // A refused drag also clears the panel's own dragging flag, so that panel and board agree that
    // none is under way.
    if (dragSlot >= 0 || i < 0 || i >= slots.size() || filterDragging)
    {
        panel.dragging = false;
        return;
    }

    // With the target equal to the slot itself, layoutSlots moves no neighbour yet.
    dragSlot = dragTarget = i;
    grabOffset = x - slotX (i);
    // The panel may still be gliding from an earlier layout, which would fight with the pointer.
    animator().cancelAnimation (&panel, false);
    panel.lifted = true;
    panel.setAlpha (0.88f);
    panel.repaint();
    panel.toFront (false);
    repaint();
}

void BoardView::moveSlotDrag (stomp::ui::SlotPanel& panel, int x)
{
    if (dragSlot < 0)
        return;

    // With split 3, slot 2 grabbed at x 500 has grabOffset 500 - 436 = 64. At x 720 its pos is
    // 656, which is 44 from slot 3 (700) and 220 from slot 2, so the target becomes 3.
    const auto pos = juce::jlimit (slotX (0), slotX (numSlots - 1), x - grabOffset);
    panel.setBounds (pos, slotY, slotWidth, slotHeight);

    // The nearest place; on equal distance the one further left.
    auto target = 0;
    for (int i = 1; i < numSlots; ++i)
        if (std::abs (slotX (i) - pos) < std::abs (slotX (target) - pos))
            target = i;

    if (target != dragTarget)
    {
        dragTarget = target;
        layoutSlots (true);
        repaint();
    }
}

void BoardView::endSlotDrag (bool cancel)
{
    if (dragSlot < 0)
        return;

    // Copied first, because both fields must be -1 when layoutSlots runs: only then does it put
    // every panel, the dropped one included, back at its own index.
    const auto from = dragSlot, to = dragTarget;
    auto* panel = slots[from];
    panel->lifted = false;
    panel->setAlpha (1.0f);
    panel->repaint();

    dragSlot = dragTarget = -1;
    layoutSlots (false);
    panel->setBounds (slotX (from), slotY, slotWidth, slotHeight);

    if (! cancel && to >= 0 && to != from)
        host.moveSlot (from, to);

    // The panels keep their slots: each now shows what the engine moved in.
    for (auto* p : slots)
        p->refresh();
    repaint();
}

void BoardView::paint (juce::Graphics& g)
{
    g.fillAll (theme::background);
    g.setFont (juce::Font (12.5f, juce::Font::bold));

    if (split > 0)
    {
        g.setColour (theme::filterBar);
        g.drawText ("BEFORE THE FILTER", 16, 10, 400, 20, juce::Justification::centredLeft, false);
    }
    // With all six slots before the filter there is nothing to head. Otherwise the 70 below is 16
    // + filterGap, which lines the text up with the first slot after the bar: 700 for split 3.
    if (split <= 5)
    {
        g.setColour (theme::afterText);
        g.drawText ("AFTER THE FILTER", slotPitch * split + 70, 10, 400, 20, juce::Justification::centredLeft, false);
    }
    if (! shownOn)
    {
        g.setColour (theme::textBright);
        g.drawText ("PEDALS OFF: the synth goes round the board", 0, 10, 1316, 20, juce::Justification::centredRight, false);
    }

    if (dragSlot >= 0 && dragTarget >= 0)
    {
        // The slot's 196 x 330 less one pixel on each side, drawn where the neighbours have made
        // room.
        const juce::Rectangle<float> place ((float) slotX (dragTarget) + 1.0f, 39.0f, 194.0f, 328.0f);
        g.setColour (theme::accent.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (place, 10.0f);

        juce::Path outline, dashed;
        outline.addRoundedRectangle (place, 10.0f);
        const float dashes[] = { 7.0f, 5.0f };
        // The dashes, 7 long and 5 apart, come back as closed shapes, hence fillPath and not
        // strokePath.
        juce::PathStrokeType (1.6f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (theme::accent);
        g.fillPath (dashed);
    }

    g.setColour (theme::textFaint);
    for (int i = 0; i < numSlots - 1; ++i)
    {
        // The bar stands in this gap. With split 0 or 6 it stands at an end, and all five chevrons
        // are drawn.
        if (i + 1 == split)
            continue;
        // The middle of the 14 between two slots: with split 3, slot 0 ends at 212 and slot 1
        // starts at 226, so the chevron centres on 219. Its tip at y 203 is half the slot's
        // height.
        const auto gap = (float) (slotX (i) + slotWidth + 7);
        juce::Path chevron;
        chevron.startNewSubPath (gap - 3.0f, 197.0f);
        chevron.lineTo (gap + 3.0f, 203.0f);
        chevron.lineTo (gap - 3.0f, 209.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (theme::panel);
    // Backs the controls that resized() places from y 380 down, so the two sets of numbers have to
    // change together.
    g.fillRoundedRectangle (16.0f, 380.0f, 1300.0f, 84.0f, 8.0f);
    g.setColour (theme::grid);
    g.drawRoundedRectangle (16.5f, 380.5f, 1299.0f, 83.0f, 8.0f, 1.0f);

    g.setColour (theme::textFaint);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText ("IN", inMeter.getX() - 6, inMeter.getBottom() + 1, inMeter.getWidth() + 12, 11, juce::Justification::centred, false);
    g.drawText ("OUT", outMeter.getX() - 8, outMeter.getBottom() + 1, outMeter.getWidth() + 16, 11, juce::Justification::centred, false);
}

} // namespace zarn::ui
