/*
 * Watches drags on rotary sliders and switches the mouse source to unbounded movement once the
 * pointer nears the border of its display. It keeps no state of its own: each drag event is judged
 * afresh.
 */
#include "ui/kit/KnobEdgeDrag.h"

namespace
{
bool isRotary (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::Rotary
           || style == juce::Slider::RotaryHorizontalDrag
           || style == juce::Slider::RotaryVerticalDrag
           || style == juce::Slider::RotaryHorizontalVerticalDrag;
}

} // namespace

void KnobEdgeDrag::mouseDrag (const juce::MouseEvent& e)
{
    auto* slider = dynamic_cast<juce::Slider*> (e.eventComponent);
    // The last test keeps a drag that is already unbounded from being switched again.
    if (slider == nullptr
        || ! isRotary (slider->getSliderStyle())
        || ! slider->isEnabled()
        || slider->getVelocityBasedMode()
        || e.mods.isPopupMenu()
        || e.source.isTouch()
        || e.source.isUnboundedMouseMovementEnabled())
        return;

    const auto pointer = e.getScreenPosition();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (pointer);
    if (display == nullptr)
        return;

    const auto whole = display->totalArea;
    // On a 1920 by 1080 display at the origin, x from 3 to 1916 counts as inside, so 2 or 1917
    // triggers the switch.
    const juce::Rectangle<int> inner (whole.getX() + 3,
                                      whole.getY() + 3,
                                      juce::jmax (whole.getWidth() - 6, 0),
                                      juce::jmax (whole.getHeight() - 6, 0));
    if (! inner.contains (pointer))
        e.source.enableUnboundedMouseMovement (true);
}
