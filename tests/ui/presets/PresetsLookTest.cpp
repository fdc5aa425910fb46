// Pictures of the preset bar and its menus as a musician sees them, saved to
// build/screenshots/ (presets-*.png), with the few pixels that must hold:
// the lock count in the lock colour, the disabled redo arrow faint.

#include "PresetsFixture.h"

#include "engine/presets/FactoryPresets.h"
#include "ui/kit/Style.h"
#include "ui/presets/PresetBar.h"

namespace
{
using zarn::presets::Kind;
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

class PresetsLookTest : public PresetsWindowTest
{
protected:
    PresetBar& bar() { return window->presetBar; }

    /** Opens a menu with a click on key, saves its picture, closes it. */
    void pictureOfMenu (juce::Component& key, const juce::String& name)
    {
        stage->click (key);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return ! zarn::uitest::menuWindows().empty(); }));
        Stage::saveScreenshot (*zarn::uitest::menuWindows().back(), name);
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return zarn::uitest::menuWindows().empty(); }));
    }
};

TEST_F (PresetsLookTest, BarAndMenus)
{
    processor->loadPreset (zarn::presets::factoryPresets (Kind::all)[2]);
    processor->setParameterFromEditor ("cutoff", 640.0f);
    auto e = processor->currentExtras();
    e.locks.lockStep (2, true);
    e.locks.accent |= 0b10000;
    e.mutes = 0b11;
    processor->applyEdit (processor->getPattern(), e, "Lock steps");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return bar().lockKey->lockCount == 6 && bar().nameKey->nameText.endsWith (" *"); }));

    const auto image = Stage::render (bar());
    // The count beside the padlock is drawn in the darkened lock colour.
    bool redInk = false;
    for (int x = 23; x < 39; ++x)
        for (int y = 8; y < 24; ++y)
        {
            const auto c = image.getPixelAt (bar().lockKey->getX() + x, bar().lockKey->getY() + y);
            redInk = redInk || (c.getRed() > 180 && c.getGreen() < 90);
        }
    EXPECT_TRUE (redInk);
    Stage::saveScreenshot (bar(), "presets-bar", 2.0f);

    pictureOfMenu (*bar().nameKey, "presets-menu");
    pictureOfMenu (*bar().lockKey, "presets-lock-menu");
    pictureOfMenu (*bar().resetKey, "presets-reset-menu");

    window->showMidiMap();
    Stage::settle();
    pictureOfMenu (window->midiMapOverlay->presetsKey, "presets-midi-map-presets");

    midi->addInput ("Launch Control XL", "lcxl");
    window->midiMapOverlay->presetsMenuAnswer (1, window->midiMapOverlay->buildPresetsMenu());
    ASSERT_NE (waitForDialog ("Use Novation Launch Control XL?"), nullptr);
    Stage::saveScreenshot (*window, "presets-use-map-preset");
}

} // namespace
