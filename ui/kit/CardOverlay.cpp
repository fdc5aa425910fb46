/*
 * Turns a press outside the card or a plain Escape into a posted close, and paints the dimmed
 * layer and the card. A subclass supplies cardArea, which both the hit test and the painting use,
 * so they agree on where the card is.
 */
#include "ui/kit/CardOverlay.h"

#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

void CardOverlay::requestClose()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CardOverlay> (this)]
                                     {
                                         if (auto* overlay = safe.getComponent(); overlay != nullptr && overlay->onClose)
                                         {
                                             // Runs a copy, because the owner may delete the
                                             // overlay in this call, and onClose with it, while
                                             // the function is still running.
                                             const auto close = overlay->onClose;
                                             close();
                                         } });
}

void CardOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (cardArea().contains (e.getPosition()))
    {
        // JUCE can give the focus only to a component that is on screen.
        if (isShowing())
            grabKeyboardFocus();
        return;
    }
    requestClose();
}

bool CardOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
    {
        escape();
        return true;
    }
    // Unhandled keys, Escape with a modifier included, go on to the parent.
    return false;
}

void CardOverlay::paintCard (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x9e000000));

    const auto area = cardArea();
    juce::Path card;
    card.addRoundedRectangle (area.toFloat(), 8.0f);
    juce::DropShadow (juce::Colour (0x73000000), 14, { 0, 3 }).drawForPath (g, card);

    g.setColour (style::panelColourOf (*this));
    g.fillPath (card);

    g.setColour (style::engrave);
    g.drawRoundedRectangle ((float) area.getX() + 0.5f,
                            (float) area.getY() + 0.5f,
                            juce::jmax ((float) area.getWidth() - 1.0f, 0.0f),
                            juce::jmax ((float) area.getHeight() - 1.0f, 0.0f),
                            8.0f,
                            1.0f);
}
