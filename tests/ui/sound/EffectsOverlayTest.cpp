// The effects overlay over the main window: its card, the ways it closes (all
// posted, so nothing is deleted under its own handler), the keys it leaves to
// its parents, and the 303 lamp's way to the sound-model page.

#include "SoundFixture.h"

#include "harness/Pixels.h"
#include "ui/kit/Style.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
bool closed (KelvaneAudioProcessorEditor& w)
{
    return w.effectsOverlay == nullptr;
}
} // namespace

TEST_F (MainWindowTest, EffectsCardLiesAlongTheOverlaysTopInThePanelColour)
{
    window->showEffects();
    ASSERT_NE (window->effectsOverlay, nullptr);
    auto& overlay = *window->effectsOverlay;
    EXPECT_EQ (overlay.panelArea, juce::Rectangle<int> (12, 8, 1096, 306));
    EXPECT_EQ (overlay.panel.getBounds(), overlay.panelArea);

    // Dimmed around the card, the card itself in the panel colour.
    const auto image = Stage::render (overlay);
    EXPECT_TRUE (zarn::uitest::colourNear (image.getPixelAt (overlay.panelArea.getCentreX(), overlay.panelArea.getBottom() - 4),
                                           zarn::ui::style::panel,
                                           2));
    EXPECT_LT (image.getPixelAt (600, 500).getBrightness(), 0.2f);
    Stage::saveScreenshot (*window, "effects-overlay");
    Stage::saveScreenshot (overlay.panel, "effects-panel", 2.0f);
}

TEST_F (MainWindowTest, EffectsCloseOnEscapeOnAClickOutsideAndOnTheirCloseKeyOnly)
{
    window->showEffects();
    auto* overlay = window->effectsOverlay.get();
    ASSERT_NE (overlay, nullptr);

    // A click on the card's empty space, on a control, or Escape with a
    // modifier leaves it open; the card press gives it the keys.
    stage->click (*overlay, { 600.0f, 290.0f });
    stage->click (overlay->panel.distOn, { 10.0f, 11.0f });
    EXPECT_TRUE (overlay->hasKeyboardFocus (true));
    stage->holdKeys (juce::ModifierKeys::shiftModifier);
    stage->pressEscape();
    stage->releaseKeys();
    Stage::settle();
    ASSERT_FALSE (closed (*window));
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress ('a')));

    stage->pressEscape();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return closed (*window); }));

    window->showEffects();
    stage->click (*window->effectsOverlay, { 600.0f, 500.0f });
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return closed (*window); }));

    // Two quick clicks on "x" close it once; the second finds it gone.
    window->showEffects();
    auto& x = window->effectsOverlay->panel.closeKey;
    x.triggerClick();
    x.triggerClick();
    EXPECT_FALSE (closed (*window)) << "the close is posted, never run inside the click";
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return closed (*window); }));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->hasKeyboardFocus (false); }));

    window->showEffects();
    stage->click (window->effectsOverlay->panel.closeKey);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return closed (*window); }));
}

TEST_F (MainWindowTest, AlternateClickOn303OrADistortionKnobsItemOpensTheSoundModelPageInstead)
{
    window->showEffects();
    stage->click (window->effectsOverlay->panel.mode303, { 10.0f, 9.0f }, 3);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->soundModelOverlay != nullptr; }));
    EXPECT_EQ (window->effectsOverlay, nullptr);
    EXPECT_TRUE (window->synthPanel.optionsLamp.getToggleState());

    // From the drive knob's menu, with the short wording.
    window->showEffects();
    ASSERT_EQ (window->soundModelOverlay, nullptr);
    auto& drive = window->effectsOverlay->panel.drive;
    stage->click (drive.slider, drive.slider.getLocalBounds().toFloat().getCentre(), 3);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().size() == 1; }));
    auto* item = zarn::uitest::menuItem (*zarn::uitest::menuWindows().front(), "Filter and distortion (303 mode)...");
    ASSERT_NE (item, nullptr);
    stage->click (*item);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->soundModelOverlay != nullptr; }));
    EXPECT_EQ (window->effectsOverlay, nullptr);
}
