#pragma once

// Pages of the main window that are not built yet. Each stands in for its
// page at the rectangle the window gives it, with the page's name, the same
// constructor arguments and the few members the window reaches (callbacks,
// lamps, sections), so that the real page drops into WindowPages.h without
// touching the window's layout. They keep no state of the processor.
//
// Message thread only.

#include "ui/kit/LampButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KelvaneAudioProcessor;
class PatternEditor;

/** A plain page showing its name. */
class StandInPage : public juce::Component
{
public:
    explicit StandInPage (const juce::String& pageName, bool darkGround = false);
    void paint (juce::Graphics&) override;

private:
    const bool dark;
};

/** An overlay page: dark ground, its name, and a close that goes through the
    message queue as the real overlays' does. */
class StandInOverlay : public StandInPage
{
public:
    explicit StandInOverlay (const juce::String& pageName);

    /** Posts a call of onClose while the overlay still exists. */
    void requestClose();

    std::function<void()> onClose;
};

//==============================================================================
class PresetBarStandIn final : public StandInPage
{
public:
    PresetBarStandIn (KelvaneAudioProcessor&, PatternEditor&);

    bool showPresetKeys = true;
};

/** The learn layer over the whole window: transparent, takes no clicks. */
class MidiLearnCatcherStandIn final : public juce::Component
{
public:
    MidiLearnCatcherStandIn (KelvaneAudioProcessor&, juce::Component& root);

    std::function<void()> onOpenMap;
};

//==============================================================================
class PedalboardOverlayStandIn final : public StandInOverlay
{
public:
    explicit PedalboardOverlayStandIn (KelvaneAudioProcessor&);

    /** Ends a slot drag in progress (there is none here), else asks to
        close. */
    void escape() { requestClose(); }
};

class SoundModelOverlayStandIn final : public StandInOverlay
{
public:
    explicit SoundModelOverlayStandIn (KelvaneAudioProcessor&);
};

/** The full-window MIDI map mode; its "done" key leaves it. */
class MidiMapOverlayStandIn final : public StandInOverlay
{
public:
    MidiMapOverlayStandIn (KelvaneAudioProcessor&, juce::Component& root);

    void resized() override;

    juce::TextButton doneKey { "done" };
};

/** The filter calibration question, asked once the window has settled: none
    until the calibration menus exist. */
void calibrationQuestionStandIn (KelvaneAudioProcessor&, juce::Component& near);
