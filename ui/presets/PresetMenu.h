#pragma once

// The sound-preset menu: the one popup through which presets are chosen,
// saved, deleted and their folder found. Each opening reads the preset store
// and the processor's loaded preset afresh and keeps nothing afterwards; every
// choice acts through the processor, the preset files and PanelDialog.
//
// Message thread only.

#include "state/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KelvaneAudioProcessor;

namespace zarn::ui::presetmenu
{
/** Shows the menu for the kinds (the first kind's built-in and user presets
    inline, each further kind as an "... only" submenu) attached to near, and
    returns at once; the chosen item acts after the menu has closed. An empty
    list shows nothing. */
void show (juce::Component& near, KelvaneAudioProcessor& processor, std::vector<zarn::presets::Kind> kinds);

} // namespace zarn::ui::presetmenu
