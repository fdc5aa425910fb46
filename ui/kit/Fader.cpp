/*
 * Builds a vertical slider with a caption, two marked end labels and a text readout. Each slider
 * change comes back through sliderValueChanged, which refreshes the readout. resized places the
 * slider and readout, and paint derives the tick positions from the slider's bounds, so the labels
 * follow any change of layout.
 */
#include "ui/kit/Fader.h"

#include "ui/kit/ReadoutLabel.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

Fader::Fader (const juce::String& nameToUse, juce::Colour fill, const juce::String& minText, const juce::String& maxText)
    : slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      name (nameToUse),
      minLabel (minText),
      maxLabel (maxText)
{
    slider.setColour (juce::Slider::trackColourId, fill);
    slider.setScrollWheelEnabled (true);
    slider.addListener (this);
    addAndMakeVisible (slider);

    zarn::ui::readout::setUp (readout, slider);
    readout.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (readout);
    updateReadout();
}

Fader::~Fader()
{
    slider.removeListener (this);
}

void Fader::updateReadout()
{
    zarn::ui::readout::show (readout, slider);
}

void Fader::paint (juce::Graphics& g)
{
    const auto a = isEnabled() ? 1.0f : 0.5f;
    const auto ink = style::inkOn (*this, style::panelText).withMultipliedAlpha (a);
    const auto w = getWidth();

    g.setColour (ink);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (name, 0, 0, w, juce::jmin (getHeight(), 18), juce::Justification::centred, 1, 0.7f);

    // With the slider at x 2 and 26 px wide, cx is 15: the tick runs from 21 to 25 and the text
    // starts at 27. The ticks sit 5 px inside the slider's ends.
    const auto s = slider.getBounds();
    const auto cx = s.getX() + s.getWidth() / 2;
    const auto topY = s.getY() + 5;
    const auto bottomY = s.getBottom() - 5;

    g.setFont (juce::Font (11.0f));
    const auto endLabel = [&] (int y, const juce::String& text)
    {
        g.setColour (style::engrave);
        g.drawLine ((float) cx + 6.0f, (float) y, (float) cx + 10.0f, (float) y, 1.0f);
        g.setColour (ink);
        g.drawText (text, cx + 12, y - 7, w - cx - 12, 14, juce::Justification::centredLeft, false);
    };
    endLabel (topY, maxLabel);
    endLabel (bottomY, minLabel);
}

void Fader::resized()
{
    // Height is handed out in order: caption, readout, then slider. At h = 200 they get 18, 15 and
    // 166 px, with 1 px left free above the readout. The jmin calls keep every height from going
    // negative when the control is very small.
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, 18);
    auto rest = h - top;

    const auto r = juce::jmin (rest, 15);
    readout.setBounds (0, h - r, w, r);
    rest -= r;

    slider.setBounds (2, top, 26, rest - juce::jmin (rest, 1));
}

void Fader::sliderValueChanged (juce::Slider*)
{
    updateReadout();
}
