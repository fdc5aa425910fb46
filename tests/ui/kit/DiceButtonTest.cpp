// Dice and shuffle keys on the gallery page: the reset sign while Alt is
// held, and which action each kind of click runs.
// Screenshot: <build>/screenshots/kit-gallery-alt.png

#include "KitGallery.h"

#include "harness/Pixels.h"
#include "harness/Stage.h"
#include "support/Pump.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"

#include <gtest/gtest.h>

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::KitGallery;
using zarn::uitest::Stage;

namespace
{
class DiceKeys : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    KitGallery gallery;

    /** The pixel at the middle of a die: a pip on 1, 3 and 5, blank under
        the reset sign (the sign is a ring around the middle). */
    juce::Colour middleOf (const juce::Image& image, const juce::Component& key, juce::Rectangle<float> die) const
    {
        const auto p = gallery.getLocalPoint (&key, die.getCentre());
        return image.getPixelAt ((int) p.x, (int) p.y);
    }

    static juce::Rectangle<float> bareDie() { return { 1.75f, 1.75f, 26.5f, 26.5f }; }

    static juce::Rectangle<float> captionedDie (const juce::Component& key)
    {
        const auto side = juce::jmin (26.0f, (float) key.getHeight() - 2.0f - 8.0f);
        return { 7.0f, 1.0f + ((float) key.getHeight() - 2.0f) / 2.0f - side / 2.0f, side, side };
    }

    bool showsPip (const juce::Image& image, const juce::Component& key, juce::Rectangle<float> die) const
    {
        return colourNear (middleOf (image, key, die), style::panelText, 24);
    }
};

} // namespace

TEST_F (DiceKeys, HoldingAltShowsTheResetSignOnKeysWithAnAltAction)
{
    Stage stage (gallery);
    auto& one = *gallery.bareDice[0];
    auto& five = *gallery.bareDice[4];

    auto image = Stage::render (gallery);
    ASSERT_TRUE (showsPip (image, one, bareDie()));
    ASSERT_TRUE (showsPip (image, five, bareDie()));
    ASSERT_TRUE (showsPip (image, gallery.density, captionedDie (gallery.density)));

    // The mouse stays still; only the Alt key goes down. The shared watcher
    // looks every 66 ms.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto switched = Stage::runUntil ([&]
                                           { return ! showsPip (Stage::render (gallery), one, bareDie()); });
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    ASSERT_TRUE (switched);
    EXPECT_LT (took, zarn::sim::limitMs (400.0)) << "a few ticks of the watcher at most";

    image = Stage::render (gallery);
    Stage::saveScreenshot (gallery, "kit-gallery-alt");
    EXPECT_TRUE (colourNear (middleOf (image, one, bareDie()), juce::Colour (0xfff4f1ea), 2));
    EXPECT_FALSE (showsPip (image, gallery.density, captionedDie (gallery.density)));
    EXPECT_TRUE (showsPip (image, five, bareDie())) << "a die without an Alt action keeps its face";

    stage.releaseKeys();
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return showsPip (Stage::render (gallery), one, bareDie()); }));
    EXPECT_TRUE (showsPip (Stage::render (gallery), gallery.density, captionedDie (gallery.density)));
}

TEST_F (DiceKeys, EachClickRunsItsAction)
{
    Stage stage (gallery);
    auto& one = *gallery.bareDice[0];
    auto& five = *gallery.bareDice[4];

    stage.click (one);
    stage.click (gallery.shuffle);
    stage.click (gallery.evolve);
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (one);
    stage.click (five); // no Alt action: the plain one
    stage.click (gallery.shuffle);
    stage.click (gallery.evolve);
    stage.releaseKeys();
    EXPECT_EQ (gallery.actions.joinIntoString (", "), "roll 1, shuffle, evolve, reset 1, roll 5, unshuffle, evolve");
    gallery.actions.clear();

    // A right-click runs the right-click action on release and never rolls;
    // without one it is an ordinary click.
    stage.moveTo (gallery.accents, { 10.0f, 10.0f });
    stage.press (3);
    EXPECT_FALSE (gallery.accents.isDown());
    EXPECT_TRUE (gallery.actions.isEmpty());
    stage.release (3);
    stage.click (gallery.density, 3);
    EXPECT_EQ (gallery.actions.joinIntoString (", "), "menu accents, roll density");
    gallery.actions.clear();

    // Disabled keys do nothing; none of the keys takes the keyboard focus.
    stage.click (gallery.ties);
    stage.click (gallery.bareDisabled);
    EXPECT_TRUE (gallery.actions.isEmpty());
    for (const juce::Component* key : std::initializer_list<const juce::Component*> { &one, &five, &gallery.density, &gallery.accents, &gallery.shuffle, &gallery.evolve })
    {
        EXPECT_FALSE (key->hasKeyboardFocus (true));
        EXPECT_FALSE (key->getWantsKeyboardFocus());
        EXPECT_FALSE (key->getMouseClickGrabsKeyboardFocus());
    }
}

TEST_F (DiceKeys, DieShowsOneToSixPips)
{
    const auto face = [] (int pips)
    {
        DiceButton die (pips, {});
        die.setSize (30, 30);
        return Stage::render (die);
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE (same (face (0), face (1)));
    EXPECT_TRUE (same (face (9), face (6)));
    EXPECT_FALSE (same (face (5), face (6)));
}
