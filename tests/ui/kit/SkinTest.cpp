// The skin's rules that hold without a window: ink on dark panels, the
// typefaces behind the default font, key fonts and tints, the bare scroll bar.

#include "harness/Pixels.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"

#include <gtest/gtest.h>

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::Stage;

namespace
{
// Holds the shared install for the length of a test, so whatever the body builds and draws does so
// while it exists. The object behind the pointer is counted: the first holder makes it, the last
// one to go destroys it.
class Skin : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    PanelLookAndFeel& lookAndFeel() { return skin->lookAndFeel(); }
};

} // namespace

TEST_F (Skin, InkTurnsLightOnDarkPanelsOnlyForThePanelInks)
{
    juce::Component window, page;
    window.addChildComponent (page);

    struct Case
    {
        // Kept unsigned and widened to int64 when stored as a property: 0xff2a2b2f has its top bit
        // set and would turn negative in a 32-bit int.
        juce::uint32 panel;
        juce::Colour ink, expected;
    };
    // The colour keeps its alpha as one byte. The expected row reads that byte back with getAlpha,
    // so both sides carry the same rounded value.
    const auto halfText = style::panelText.withAlpha (0.5f);
    // On a dark panel the two panel inks turn light and keep their alpha, while knobRed, which is
    // no panel ink, comes back unchanged. On light panels the inks stay as they are.
    const Case cases[] = {
        { 0xff2a2b2f, style::panelText, style::panelTextLight }, // hardware "Black"
        { 0xff2a2b2f, style::panelDim, style::panelDimLight },
        { 0xff2a2b2f, halfText, style::panelTextLight.withAlpha (halfText.getAlpha()) },
        { 0xff2a2b2f, style::knobRed, style::knobRed },
        { 0xff1f58a8, style::panelText, style::panelTextLight }, // hardware "Blue"
        { 0xfff0c419, style::panelText, style::panelText }, // hardware "Yellow"
        { 0xfff0c419, style::panelDim, style::panelDim },
        { 0xffc3c5c7, style::panelText, style::panelText }, // "Silver"
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.panel) + " " + c.ink.toDisplayString (true));
        // The colour is found on an ancestor.
        window.getProperties().set (style::panelColourProperty, (juce::int64) c.panel);
        EXPECT_EQ (style::inkOn (page, c.ink), c.expected);
    }

    // With the property gone no ancestor carries a colour, so the lookup has to end at the default
    // panel.
    window.getProperties().remove (style::panelColourProperty);
    EXPECT_EQ (style::panelColourOf (page), style::panel);
}

TEST_F (Skin, DefaultFontIsInterRegularOrBoldByTheStyleName)
{
    struct Case
    {
        juce::Font font;
        const char* style;
    };
    // Bold counts as a word of its own, in either case: "Bold Italic" and "bold" give Bold, yet
    // "SemiBold" stays Regular. Neither an exact match nor a search for the letters alone, blind
    // to case, would pass every row. Italic has no face of its own here and falls to Regular or
    // Bold.
    const Case cases[] = {
        { juce::Font (14.0f), "Regular" },
        { juce::Font (14.0f, juce::Font::bold), "Bold" },
        { juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold Italic", 14.0f), "Bold" },
        { juce::Font (juce::Font::getDefaultSansSerifFontName(), "bold", 14.0f), "Bold" },
        { juce::Font (juce::Font::getDefaultSansSerifFontName(), "SemiBold", 14.0f), "Regular" },
        { juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", 14.0f), "Regular" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.font.getTypefaceStyle());
        const auto face = lookAndFeel().getTypefaceForFont (c.font);
        // Stops here on null, since the next lines read through the pointer.
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Inter");
        EXPECT_EQ (face->getStyle(), c.style);
    }

    // What every component draws with resolves to Inter as well.
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr()->getName(), "Inter");

    // A font that names another typeface is left to the framework.
    const auto embedded = lookAndFeel().getTypefaceForFont (juce::Font (14.0f));
    const auto other = lookAndFeel().getTypefaceForFont (juce::Font ("DejaVu Sans", 14.0f, juce::Font::plain));
    // Compares the typeface objects, not their names: it does not matter which face the framework
    // finds for the other name, only that it is not the embedded one.
    EXPECT_NE (other.get(), embedded.get());
}

TEST_F (Skin, KeyFontShrinksForTwoLineCaptions)
{
    juce::TextButton oneLine ("play"), twoLines ("fx\nsend");
    EXPECT_FLOAT_EQ (lookAndFeel().getTextButtonFont (oneLine, 20).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (lookAndFeel().getTextButtonFont (oneLine, 40).getHeight(), 14.0f);
    // Two lines take 0.37 of the height: 30 gives 11.1. At 40 that would be 14.8, so the 14
    // expected below shows that the upper limit holds for two lines as well.
    EXPECT_FLOAT_EQ (lookAndFeel().getTextButtonFont (twoLines, 30).getHeight(), 0.37f * 30.0f);
    EXPECT_FLOAT_EQ (lookAndFeel().getTextButtonFont (twoLines, 40).getHeight(), 14.0f);
}

TEST_F (Skin, KeyTintPullsTheKeyTowardsItsColour)
{
    juce::TextButton plain, tinted, flat;
    tinted.getProperties().set ("keyTint", "ff7f9fc4");
    // This key has both a colour of its own and a tint. The colour must win, so its pixels are
    // compared with knobRed at a tolerance of 0.
    flat.setColour (juce::TextButton::buttonColourId, style::knobRed);
    flat.getProperties().set ("keyTint", "ff7f9fc4");
    for (auto* key : { &plain, &tinted, &flat })
        key->setSize (60, 24);

    const auto plainImage = Stage::render (plain);
    const auto tintedImage = Stage::render (tinted);
    const auto flatImage = Stage::render (flat);
    for (auto y : { 6, 12, 18 })
    {
        SCOPED_TRACE (y);
        // The plain key is read at the same height, so any shading from top to bottom is part of
        // the expected colour. The tint moves each channel 28% of the way: a red of 200 goes
        // towards 127 and ends near 180.
        const auto expected = plainImage.getPixelAt (3, y).interpolatedWith (juce::Colour (0xff7f9fc4), 0.28f);
        EXPECT_TRUE (colourNear (tintedImage.getPixelAt (3, y), expected, 2));
        EXPECT_TRUE (colourNear (flatImage.getPixelAt (3, y), style::knobRed, 0));
    }
}

TEST_F (Skin, ScrollBarWithoutThumbIsOnlyItsTrack)
{
    juce::ScrollBar bar (true);
    // Starts out transparent, so a pixel the track leaves unpainted fails the comparison below.
    juce::Image image (juce::Image::ARGB, 14, 100, true);
    juce::Graphics g (image);
    // A thumb start and a thumb size of 0 stand for a bar with nothing to scroll.
    lookAndFeel().drawScrollbar (g, bar, 0, 0, 14, 100, true, 0, 0, false, false);

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (0xff1d1e21)) << x << ", " << y;
}

TEST_F (Skin, OctaveColoursClampTheBand)
{
    // Bands far outside take the colour of the nearer end: -7 gives the same as -1, and 127 the
    // same as 4.
    EXPECT_EQ (style::octaveColour (-7), juce::Colour (0xff2b6f8c));
    EXPECT_EQ (style::octaveColour (-1), juce::Colour (0xff2b6f8c));
    EXPECT_EQ (style::octaveColour (2), juce::Colour (0xff7ccf7a));
    EXPECT_EQ (style::octaveColour (4), juce::Colour (0xffdbeea9));
    EXPECT_EQ (style::octaveColour (127), juce::Colour (0xffdbeea9));
}

TEST_F (Skin, ComboBoxTextStaysDarkOnItsLightKeyOnADarkPanel)
{
    juce::Component window;
    window.setSize (200, 40);
    juce::ComboBox box;
    box.addItem ("Chromatic", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    window.addAndMakeVisible (box);
    box.setBounds (10, 8, 160, 24);
    juce::Label caption ({}, "root");
    window.addAndMakeVisible (caption);
    caption.setBounds (170, 8, 30, 24);

    for (const auto panel : { 0xff2a2b2fu, 0xffc3c5c7u }) // "Black", "Silver"
    {
        SCOPED_TRACE (juce::String::toHexString ((int) panel));
        window.getProperties().set (style::panelColourProperty, (juce::int64) panel);
        const auto image = Stage::render (window);
        // The box's text keeps the dark ink of its key; a label on the panel
        // itself follows the panel.
        EXPECT_LT (zarn::uitest::strongestInk (image, { 16, 12, 80, 16 }, style::panelLight).getBrightness(), 0.3f);
        // The box ends at x = 170, where the caption begins. This area starts at 172 and the box's
        // area ends at 96, so neither reads the other's ink.
        const auto captionInk = zarn::uitest::strongestInk (image, { 172, 12, 26, 16 }, juce::Colour (panel));
        // One comparison serves both panels: the caption must be bright on the black one and must
        // not be on the silver one.
        EXPECT_EQ (captionInk.getBrightness() > 0.5f, panel == 0xff2a2b2fu);
    }
}
