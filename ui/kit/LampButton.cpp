/*
 * Draws a toggle button as lamp, cap and caption, and adds an alternate press action. mouseDown
 * decides which kind of press it is, and altPress carries that decision to mouseDrag and mouseUp.
 * inlineWidth measures the caption, clickableArea limits that to the button, and hitTest uses the
 * result.
 */
#include "ui/kit/LampButton.h"

#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
float captionHeight (const juce::String& caption)
{
    return caption.containsChar ('\n') ? 11.5f : 13.0f;
}

} // namespace

LampButton::LampButton (const juce::String& caption)
    : juce::ToggleButton (caption)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setBroughtToFrontOnMouseClick (false);
}

LampButton::~LampButton() = default;

juce::Rectangle<int> LampButton::clickableArea() const
{
    return { 0, 0, juce::jlimit (0, getWidth(), inlineWidth()), getHeight() };
}

int LampButton::inlineWidth() const
{
    const auto caption = getButtonText();
    // Always measured in bold, the face of the lit state, so the width does not change when the
    // button is toggled.
    const juce::Font font (captionHeight (caption), juce::Font::bold);

    auto widest = 0;
    for (const auto& line : juce::StringArray::fromLines (caption))
        widest = juce::jmax (widest, (int) std::ceil (font.getStringWidthFloat (line)));
    // The caption starts at x 42, which leaves 4 px to spare after it. A widest line of 50.2 px
    // rounds up to 51 and gives 97.
    return widest + 46;
}

void LampButton::mouseDown (const juce::MouseEvent& e)
{
    if (onAltClick && (e.mods.isPopupMenu() || e.mods.isAltDown()))
    {
        // Set before the action runs, so that the drag and release of this press stay away from
        // the toggle logic.
        altPress = true;
        // Runs a copy, so the action may replace onAltClick without destroying the function being
        // executed.
        const auto action = onAltClick;
        action();
        return;
    }
    altPress = false;
    juce::ToggleButton::mouseDown (e);
}

void LampButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! altPress)
        juce::ToggleButton::mouseDrag (e);
}

void LampButton::mouseUp (const juce::MouseEvent& e)
{
    if (altPress)
        altPress = false;
    else
        juce::ToggleButton::mouseUp (e);
}

bool LampButton::hitTest (int x, int y)
{
    return clickableArea().contains (x, y);
}

void LampButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto faded = ! isEnabled();
    // Fades lamp, cap and caption as one picture; the layer must be closed by the matching call at
    // the end.
    if (faded)
        g.beginTransparencyLayer (0.45f);

    const auto w = getWidth(), h = getHeight();
    const auto cy = (float) h / 2.0f;
    const auto lit = getToggleState();

    PanelLookAndFeel::drawLamp (g, { 5.0f, cy }, 8.0f, lit);
    PanelLookAndFeel::drawCap (g, { 14.0f, cy - 8.0f, 22.0f, 15.0f }, down || lit, highlighted);

    const auto caption = getButtonText();
    const auto twoLines = caption.containsChar ('\n');
    g.setColour (style::inkOn (*this, style::panelText));
    g.setFont (juce::Font (captionHeight (caption), lit ? juce::Font::bold : juce::Font::plain));

    if (twoLines)
    {
        // Two lines of 11.5 px plus 2 px make a band of 25 px. In a height of 30 it starts at 2.5,
        // rounded to 3.
        const auto band = (int) (2 * 11.5f + 2);
        g.drawFittedText (caption, 42, (int) std::lround ((h - band) / 2.0), juce::jmax (w - 42, 0), band, juce::Justification::centredLeft, 2, 1.0f);
    }
    else
    {
        g.drawFittedText (caption, 42, 0, juce::jmax (w - 42, 0), h, juce::Justification::centredLeft, 1, 0.8f);
    }

    if (faded)
        g.endTransparencyLayer();
}
