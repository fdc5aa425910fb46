// The kit on one page, rendered as a musician sees it: the colours the skin
// promises, faded disabled controls, ink that follows the panel colour, and
// text in the embedded typeface. Screenshots: <build>/screenshots/kit-gallery*.png

#include "KitGallery.h"

#include "harness/Pixels.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"

#include <gtest/gtest.h>

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::KitGallery;
using zarn::uitest::Stage;
using zarn::uitest::strongestInk;

namespace
{
class Gallery : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    KitGallery gallery;

    juce::Point<int> at (const juce::Component& c, juce::Point<float> local) const
    {
        const auto p = gallery.getLocalPoint (&c, local);
        return { (int) std::floor (p.x), (int) std::floor (p.y) };
    }

    juce::Rectangle<int> areaOf (const juce::Component& c) const
    {
        return gallery.getLocalArea (&c, c.getLocalBounds());
    }

    static juce::Colour pixel (const juce::Image& image, juce::Point<int> p)
    {
        return image.getPixelAt (p.x, p.y);
    }
};

/** Where a knob's cap centre and a point on its dark ring lie. */
struct KnobPoints
{
    juce::Point<float> centre, ring;
};

KnobPoints pointsOf (const Knob& knob)
{
    const auto bounds = knob.slider.getLocalBounds().toFloat();
    const auto radius = 0.4f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    // Below the centre, between the cap (0.84 R) and the ring's edge (R).
    return { bounds.getCentre(), bounds.getCentre().translated (0.0f, 0.92f * radius) };
}

} // namespace

TEST_F (Gallery, DrawsKnobsLampsKeysAndDiceInThePaletteColours)
{
    Stage stage (gallery);
    const auto image = Stage::render (gallery);
    EXPECT_TRUE (Stage::saveScreenshot (gallery, "kit-gallery").existsAsFile());
    EXPECT_TRUE (Stage::saveScreenshot (gallery, "kit-gallery-2x", 2.0f).existsAsFile());

    EXPECT_TRUE (colourNear (pixel (image, at (gallery.silver, { 560, 450 })), style::panel, 0));
    EXPECT_TRUE (colourNear (pixel (image, at (gallery.black, { 410, 220 })), juce::Colour (0xff2a2b2f), 0));
    EXPECT_TRUE (colourNear (pixel (image, at (gallery.yellow, { 410, 220 })), juce::Colour (0xfff0c419), 0));

    const std::tuple<const char*, const Knob*, juce::Colour> caps[] = { { "blue", &gallery.cutoff, style::knobBlue },
                                                                        { "red", &gallery.resonance, style::knobRed },
                                                                        { "grey", &gallery.envMod, style::knobGrey } };
    for (const auto& [name, knob, fill] : caps)
    {
        SCOPED_TRACE (name);
        const auto points = pointsOf (*knob);
        // The cap is a gradient from fill.brighter to fill.darker: its centre
        // is close to the fill itself.
        EXPECT_TRUE (colourNear (pixel (image, at (knob->slider, points.centre)), fill, 16));
        EXPECT_TRUE (colourNear (pixel (image, at (knob->slider, points.ring)), style::knobRing, 4));
    }

    // Lamps: lit glows orange, unlit is dark.
    const auto lit = pixel (image, at (gallery.midiOut, { 5.0f, 14.0f }));
    const auto unlit = pixel (image, at (gallery.sync, { 5.0f, 14.0f }));
    EXPECT_GT (lit.getRed(), 220);
    EXPECT_LT (lit.getBlue(), 150);
    EXPECT_LT (unlit.getBrightness(), 0.35f);

    // Lamp caps are dark keys; text keys are light panel keys.
    EXPECT_LT (pixel (image, at (gallery.sync, { 25.0f, 12.0f })).getBrightness(), 0.3f);
    EXPECT_GT (pixel (image, at (gallery.redo, { 6.0f, 13.0f })).getBrightness(), 0.6f);

    // A key whose colour is its own is drawn flat in it; a toggled-on key
    // flat in the highlight blue.
    EXPECT_TRUE (colourNear (pixel (image, at (gallery.flat, { 6.0f, 13.0f })), style::knobRed, 0));
    EXPECT_TRUE (colourNear (pixel (image, at (gallery.play, { 6.0f, 13.0f })), style::knobBlue, 0));

    // The die's face, beside its single centre pip.
    const auto& one = *gallery.bareDice[0];
    EXPECT_TRUE (colourNear (pixel (image, at (one, { 8.0f, 15.0f })), juce::Colour (0xfff4f1ea), 2));
    EXPECT_TRUE (colourNear (pixel (image, at (one, { 15.0f, 15.0f })), style::panelText, 2));

    // Number boxes: LCD text on a dark well.
    EXPECT_TRUE (colourNear (pixel (image, at (gallery.weight, { 3.0f, 3.0f })), juce::Colour (0xff141416), 0));
    EXPECT_TRUE (colourNear (strongestInk (image, areaOf (gallery.weight).reduced (3), juce::Colour (0xff141416)), style::lcdText, 24));
}

TEST_F (Gallery, FadesDisabledControls)
{
    const auto disabled = Stage::render (gallery);
    gallery.redo.setEnabled (true);
    gallery.decay.setEnabled (true);
    gallery.clockOut.setEnabled (true);
    const auto enabled = Stage::render (gallery);

    // Keys at half alpha over the panel.
    const auto key = at (gallery.redo, { 6.0f, 13.0f });
    EXPECT_TRUE (colourNear (pixel (disabled, key), style::panel.interpolatedWith (pixel (enabled, key), 0.5f), 2));

    // A lamp button at 45 % as a whole: its dark cap too.
    const auto cap = at (gallery.clockOut, { 25.0f, 12.0f });
    EXPECT_TRUE (colourNear (pixel (disabled, cap), style::panel.interpolatedWith (pixel (enabled, cap), 0.45f), 2));

    // A knob at 45 %: its ring over its two shadows.
    const auto ring = at (gallery.decay.slider, pointsOf (gallery.decay).ring);
    const auto fadedRing = style::panel.overlaidWith (juce::Colours::black.withAlpha (0.18f * 0.45f))
                               .overlaidWith (juce::Colours::black.withAlpha (0.16f * 0.45f))
                               .overlaidWith (style::knobRing.withAlpha (0.45f));
    EXPECT_TRUE (colourNear (pixel (enabled, ring), style::knobRing, 4));
    EXPECT_TRUE (colourNear (pixel (disabled, ring), fadedRing, 4));

    // A disabled number box: a grey well with "-".
    EXPECT_TRUE (colourNear (pixel (disabled, at (gallery.disabledWeight, { 3.0f, 3.0f })), juce::Colour (0xff46484c), 0));
    EXPECT_TRUE (colourNear (strongestInk (disabled, areaOf (gallery.disabledWeight).reduced (3), juce::Colour (0xff46484c)), juce::Colour (0xff9a9ca1), 24));
}

TEST_F (Gallery, TakesLightInkOnTheBlackPanelAndDarkInkOnLightOnes)
{
    const auto image = Stage::render (gallery);

    struct Case
    {
        const char* panel;
        const zarn::uitest::PanelSet& controls;
        juce::Colour ground, text, dim;
    };
    const Case cases[] = {
        { "Black", gallery.onBlack, juce::Colour (0xff2a2b2f), style::panelTextLight, style::panelDimLight },
        { "Yellow", gallery.onYellow, juce::Colour (0xfff0c419), style::panelText, style::panelDim },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.panel);
        EXPECT_TRUE (colourNear (strongestInk (image, areaOf (c.controls.title), c.ground), c.text, 24));
        EXPECT_TRUE (colourNear (strongestInk (image, areaOf (c.controls.dimNote), c.ground), c.dim, 40));

        // The knob's caption and the lamp's caption follow the panel too.
        const auto caption = areaOf (c.controls.knob).withHeight (18);
        EXPECT_TRUE (colourNear (strongestInk (image, caption, c.ground), c.text, 24));
        const auto lampCaption = areaOf (c.controls.lamp).withTrimmedLeft (42);
        EXPECT_TRUE (colourNear (strongestInk (image, lampCaption, c.ground), c.text, 24));
    }
}
