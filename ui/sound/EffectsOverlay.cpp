/*
 * Places and paints the card that carries the effects panel. resized stores the card's rectangle
 * in panelArea, and paint draws shadow, fill and outline from it in that order, so the card always
 * lies exactly under the panel.
 */
#include "ui/sound/EffectsOverlay.h"

#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

EffectsOverlay::EffectsOverlay (KelvaneAudioProcessor& processor)
    : panel (processor)
{
    panel.onClose = [this]
    { requestClose(); };
    addAndMakeVisible (panel);
    setWantsKeyboardFocus (true);
}

EffectsOverlay::~EffectsOverlay() = default;

void EffectsOverlay::resized()
{
    panelArea = { 12, 8, juce::jmax (0, getWidth() - 24), 306 };
    panel.setBounds (panelArea);
}

void EffectsOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x9e000000));

    juce::DropShadow (juce::Colour (0x73000000), 14, { 0, 3 }).drawForRectangle (g, panelArea);

    const auto card = panelArea.toFloat();
    g.setColour (style::panelColourOf (*this));
    g.fillRoundedRectangle (card, 8.0f);

    // Moved in by half a pixel, the 1 pixel outline stays wholly inside the card's edge.
    g.setColour (style::engrave);
    g.drawRoundedRectangle (card.getX() + 0.5f,
                            card.getY() + 0.5f,
                            juce::jmax (0.0f, card.getWidth() - 1.0f),
                            juce::jmax (0.0f, card.getHeight() - 1.0f),
                            8.0f,
                            1.0f);
}
