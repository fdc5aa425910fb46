#pragma once

// The pages and overlays the main window builds. A page that is not built yet
// is its stand-in (StandInPages.h); when the page lands, its alias here names
// the real class and the window takes it at the same place. Each page is built
// with the processor (the preset bar also with the pattern page, the learn
// catcher and the MIDI map with the window as their root).

#include "ui/pattern/PatternEditor.h"
#include "ui/plugin/MidiOutPanel.h"
#include "ui/sound/EffectsOverlay.h"
#include "ui/sound/MonitorStrip.h"
#include "ui/sound/SynthPanel.h"
#include "ui/window/StandInPages.h"

using SynthPanelPage = SynthPanel;
using MonitorStripPage = MonitorStrip;
using PatternEditorPage = PatternEditor;
using PresetBarPage = PresetBarStandIn;
using MidiLearnCatcherPage = MidiLearnCatcherStandIn;
using MidiOutPanelPage = MidiOutPanel;

using EffectsOverlayPage = EffectsOverlay;
using PedalboardOverlayPage = PedalboardOverlayStandIn;
using SoundModelOverlayPage = SoundModelOverlayStandIn;
using MidiMapOverlayPage = MidiMapOverlayStandIn;

/** Asks "Filter calibration" near the window when the project's calibration
    differs from the user's default. */
inline void askIfCalibrationDiffers (KelvaneAudioProcessor& processor, juce::Component& near)
{
    calibrationQuestionStandIn (processor, near);
}
