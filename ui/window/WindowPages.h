#pragma once

// The pages and overlays the main window builds, by the names the window uses
// for them. Each page is built with the processor (the preset bar also with
// the pattern page, the learn catcher and the MIDI map with the window as
// their root).

#include "ui/pattern/PatternEditor.h"
#include "ui/plugin/MidiOutPanel.h"
#include "ui/presets/MidiLearnCatcher.h"
#include "ui/presets/MidiMapOverlay.h"
#include "ui/presets/PresetBar.h"
#include "ui/sound/CalibrationMenu.h"
#include "ui/sound/EffectsOverlay.h"
#include "ui/sound/MonitorStrip.h"
#include "ui/sound/PedalboardOverlay.h"
#include "ui/sound/SoundModelPage.h"
#include "ui/sound/SynthPanel.h"

using SynthPanelPage = SynthPanel;
using MonitorStripPage = MonitorStrip;
using PatternEditorPage = PatternEditor;
using PresetBarPage = PresetBar;
using MidiLearnCatcherPage = MidiLearnCatcher;
using MidiOutPanelPage = MidiOutPanel;

using EffectsOverlayPage = EffectsOverlay;
using PedalboardOverlayPage = zarn::ui::PedalboardOverlay;
using SoundModelOverlayPage = SoundModelOverlay;
using MidiMapOverlayPage = MidiMapOverlay;

/** Asks "Filter calibration" near the window when the project's calibration
    differs from the user's default. */
inline void askIfCalibrationDiffers (KelvaneAudioProcessor& processor, juce::Component& near)
{
    zarn::ui::calibrationmenu::askIfDifferent (processor, near);
}
