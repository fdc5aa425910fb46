#pragma once

// The sound-preset menu: the one popup through which presets are chosen,
// saved, deleted and their folder found. Each opening reads the preset store
// and the processor's loaded preset afresh and keeps nothing afterwards; every
// choice acts through the processor, the preset files and PanelDialog.
//
// Message thread only.

#include "state/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KelvaneAudioProcessor;

namespace zarn::ui::presetmenu
{
/** Shows the menu for the kinds (the first kind's built-in and user presets
    inline, each further kind as an "... only" submenu) attached to near, and
    returns at once; the chosen item acts after the menu has closed. An empty
    list shows nothing. */
void show (juce::Component& near, KelvaneAudioProcessor& processor, std::vector<zarn::presets::Kind> kinds);

/** One opening of the menu: the popup and what its items do. */
struct Opening
{
    juce::PopupMenu menu;
    /** Runs the item with this id; 0 (dismissed) and ids of no item do
        nothing. Ids run 1, 2, 3, ... in the order the items were made. */
    std::function<void (int)> choose;
};

/** What show shows, built from the store and the processor now; for a
    caller that shows it itself (or a test that walks it). Nothing for an
    empty list. */
[[nodiscard]] Opening build (juce::Component& near, KelvaneAudioProcessor& processor, const std::vector<zarn::presets::Kind>& kinds);

} // namespace zarn::ui::presetmenu
