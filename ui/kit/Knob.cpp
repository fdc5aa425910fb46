/*
 * Combines a rotary slider with a caption, end labels, optional coloured rings and a readout.
 * Slider changes arrive at sliderValueChanged and refresh the readout. A popup-menu press goes
 * from KnobSlider through onMenuRequest to showMenu, whose answer decides whether the slider sees
 * the press at all. resized stores knobArea, which paint uses to place the rings and labels around
 * the slider.
 */
#include "ui/kit/Knob.h"

#include "ui/kit/ReadoutLabel.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

KnobSlider::KnobSlider()
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
}

KnobSlider::~KnobSlider() = default;

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Without a hook, or when the hook answers false, a popup-menu press goes on to the base
    // slider like any other press.
    if (e.mods.isPopupMenu() && onMenuRequest)
    {
        pressTakenByMenu = onMenuRequest();
        if (pressTakenByMenu)
            return;
    }
    pressTakenByMenu = false;
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The base slider never got the mouseDown of a press taken by the menu, so its drag and
    // release are withheld too.
    if (! pressTakenByMenu)
        juce::Slider::mouseDrag (e);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (pressTakenByMenu)
        pressTakenByMenu = false;
    else
        juce::Slider::mouseUp (e);
}

const juce::Colour Knob::td3Ring { 0xff2f80ed };
const juce::Colour Knob::tb03Ring { 0xff9b51e0 };

Knob::Knob (const juce::String& nameToUse, juce::Colour fill, const juce::String& minText, const juce::String& maxText)
    : name (nameToUse),
      minLabel (minText),
      maxLabel (maxText)
{
    // Angles run clockwise from the top, so the scale goes from lower left (225 degrees) over the
    // top to lower right (495, which is 135), a sweep of 270 degrees. The last argument stops a
    // drag at the ends instead of wrapping round.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
    // A drag of about 220 px covers the whole range.
    slider.setMouseDragSensitivity (220);
    slider.setScrollWheelEnabled (true);
    slider.addListener (this);
    slider.onMenuRequest = [this]
    { return showMenu(); };
    addAndMakeVisible (slider);

    zarn::ui::readout::setUp (readout, slider);
    addAndMakeVisible (readout);
    updateReadout();
}

Knob::~Knob()
{
    slider.removeListener (this);
}

void Knob::updateReadout()
{
    zarn::ui::readout::show (readout, slider);
}

void Knob::setRings (bool td3, bool tb03)
{
    if (td3 == td3RingShown && tb03 == tb03RingShown)
        return;
    td3RingShown = td3;
    tb03RingShown = tb03;
    repaint();
}

void Knob::paint (juce::Graphics& g)
{
    const auto a = isEnabled() ? 1.0f : 0.5f;
    const auto k = knobArea.toFloat();
    const auto d = k.getWidth();

    if (td3RingShown)
    {
        g.setColour (td3Ring.withMultipliedAlpha (0.45f * a));
        g.drawEllipse (k.getX() - 2.5f, k.getY() - 2.5f, d + 5.0f, d + 5.0f, 2.0f);
    }
    if (tb03RingShown)
    {
        // The second ring moves outwards only when the first is shown. With 2 px strokes centred
        // 2.5 and 5.5 px outside the knob, 1 px stays clear between them.
        const auto o = td3RingShown ? 5.5f : 2.5f;
        g.setColour (tb03Ring.withMultipliedAlpha (0.45f * a));
        g.drawEllipse (k.getX() - o, k.getY() - o, d + 2.0f * o, d + 2.0f * o, 2.0f);
    }

    g.setColour (style::inkOn (*this, style::panelText).withMultipliedAlpha (a));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (name, 0, 0, getWidth(), juce::jmin (getHeight(), 18), juce::Justification::centred, 1, 0.7f);

    // The end labels sit under the ends of the scale, kept inside the knob's
    // own width so that knobs side by side never run their labels together;
    // when even that leaves them no room, each gets half the width.
    const juce::Font labelFont (12.0f);
    g.setFont (labelFont);
    const auto cx = k.getCentreX();
    const auto b = k.getBottom() - 1.0f;
    const auto w = (float) getWidth();
    const auto minW = labelFont.getStringWidthFloat (minLabel) + 2.0f;
    const auto maxW = labelFont.getStringWidthFloat (maxLabel) + 2.0f;
    // For w = 60 and d = 44 the labels centre on about 11 and 49. Two labels 30 px wide would span
    // -4 to 26 and 34 to 64; moved inside the knob they become 0 to 30 and 30 to 60. That breaks
    // the 2 px gap, so they fall back to 0 to 29 and 31 to 60, where drawFittedText may squeeze
    // the text.
    auto left = juce::Range<float>::withStartAndLength (cx - 0.43f * d - minW / 2.0f, minW);
    auto right = juce::Range<float>::withStartAndLength (cx + 0.43f * d - maxW / 2.0f, maxW);
    left = left.movedToStartAt (juce::jmax (0.0f, left.getStart()));
    right = right.movedToEndAt (juce::jmin (w, right.getEnd()));
    if (left.getEnd() + 2.0f > right.getStart())
    {
        left = { 0.0f, w / 2.0f - 1.0f };
        right = { w / 2.0f + 1.0f, w };
    }
    const auto drawLabel = [&] (const juce::String& text, juce::Range<float> span)
    {
        const auto area = juce::Rectangle<float> (span.getStart(), b, span.getLength(), 14.0f).getSmallestIntegerContainer();
        g.drawFittedText (text, area, juce::Justification::centred, 1, 0.6f);
    };
    drawLabel (minLabel, left);
    drawLabel (maxLabel, right);
}

void Knob::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, 18);
    auto rest = h - top;

    const auto r = juce::jmin (rest, 15);
    readout.setBounds (0, h - r, w, r);
    rest -= r;

    // Holds back 12 px between knob and readout for the end labels that paint draws.
    rest -= juce::jmin (rest, 12);

    // At w = 60 and h = 100, 55 px of height remain and the width allows 44, so the knob is a 44
    // px square at x 8, y 23.
    const auto d = juce::jmin ((int) (0.74 * w), rest);
    knobArea = { (w - d) / 2, top + (rest - d) / 2, d, d };
    slider.setBounds (knobArea);
}

void Knob::addMenuItems (juce::PopupMenu& menu, int firstId)
{
    if (onAddMenuItems)
        onAddMenuItems (menu, firstId);
}

void Knob::menuItemChosen (int index)
{
    if (onMenuItemChosen)
        onMenuItemChosen (index);
}

bool Knob::hasMenuItems() const
{
    return static_cast<bool> (onAddMenuItems);
}

void Knob::sliderValueChanged (juce::Slider*)
{
    updateReadout();
}

bool Knob::showMenu()
{
    // False hands the press back to KnobSlider, which then treats it as an ordinary slider press.
    if (! onAddMenuItems)
        return false;

    juce::PopupMenu menu;
    menu.addSectionHeader (name);
    // Ids start at 1 because a menu closed without a choice reports 0; the callback subtracts 1 to
    // get the item index.
    onAddMenuItems (menu, 1);

    // The menu is asynchronous, so the knob may be deleted before an item is chosen. The
    // SafePointer then yields null and the choice is dropped.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<Knob> (this)] (int result)
                        {
                            if (result < 1)
                                return;
                            if (auto* knob = safe.getComponent(); knob != nullptr && knob->onMenuItemChosen)
                                knob->onMenuItemChosen (result - 1);
                        });
    return true;
}
