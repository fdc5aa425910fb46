// Pictures of the sound panels as they sit in the main window: the synth
// panel and monitor strip in the top row, the effects overlay over the
// pattern page, and the same on a dark panel colour.

#include "window/WindowFixture.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

TEST_F (MainWindowTest, SoundPanelsPictures)
{
    Stage::saveScreenshot (window->synthPanel, "synth-panel", 2.0f);
    Stage::saveScreenshot (window->monitorStrip, "monitor-strip", 2.0f);

    window->showEffects();
    ASSERT_NE (window->effectsOverlay, nullptr);
    Stage::saveScreenshot (*window, "effects-overlay");
    Stage::saveScreenshot (window->effectsOverlay->panel, "effects-panel", 2.0f);
}
