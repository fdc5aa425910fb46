#pragma once

// Three small services around the filter calibration:
// - addItems fills the calibration presets menu: the factory and the user's
//   calibrations (the one in force ticked), save as, delete one of yours,
//   show the presets folder;
// - saveAs asks for a name and saves the calibration in force as a preset of
//   the user's own;
// - askIfDifferent asks, when a project opens with a calibration other than
//   the user's default, whether to keep the project's or use the default.
//
// Nothing here keeps state between calls: everything deferred (menu and
// dialog answers) holds the anchor through a safe pointer and does nothing
// once the anchor is gone. Dialogs open on the main window the anchor is in.
//
// Message thread only.

#include "state/Calibration.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KelvaneAudioProcessor;

namespace zarn::ui::calibrationmenu
{
/** The actions of one menu opening; item id = first id + index. */
using Actions = std::shared_ptr<std::vector<std::function<void()>>>;

/** Appends the calibration presets items to menu, their actions to actions;
    ids count from firstId (on into the "Delete one of yours" submenu). */
void addItems (juce::PopupMenu& menu, int firstId, const Actions& actions, KelvaneAudioProcessor& processor, juce::Component& anchor);

/** Asks for a name and saves the calibration in force now as a preset of
    the user's own; asks before replacing one. Returns at once. */
void saveAs (juce::Component& anchor, KelvaneAudioProcessor& processor);

/** Asks "Filter calibration" when the project's calibration differs from
    the user's default and the user has not already decided about that
    default for this project. Returns at once. */
void askIfDifferent (KelvaneAudioProcessor& processor, juce::Component& anchor);

/** The user's default calibration file: "Default calibration.klvncal" beside
    the processor's settings file; none without a settings file. */
[[nodiscard]] juce::File defaultFile (const KelvaneAudioProcessor& processor);

/** describe(), with " (<name>)" when a factory or user preset holds the
    same values. */
[[nodiscard]] juce::String labelOf (const zarn::Calibration& c);

} // namespace zarn::ui::calibrationmenu
