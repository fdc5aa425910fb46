#pragma once

// Names the user chose (presets, MIDI maps, calibrations) as popup menu items:
// a long one is cut with "…" so that its menu keeps a sane width, as the
// preset bar cuts a long preset name.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn::ui::menutext
{
/** The widest a name is shown in a menu, in pixels of the menu font. */
inline constexpr float widestName = 400.0f;

/** The name as a menu shows it: whole when it fits widestName in the default
    look-and-feel's popup menu font, else as much of its start as fits with
    "…" after it (white space before the "…" dropped). */
[[nodiscard]] juce::String fitted (const juce::String& name);
} // namespace zarn::ui::menutext
