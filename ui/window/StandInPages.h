#pragma once

// Pages of the main window that are not built yet. Each stands in for its
// page at the rectangle the window gives it, with the page's name, the same
// constructor arguments and the few members the window reaches (callbacks,
// lamps, sections), so that the real page drops into WindowPages.h without
// touching the window's layout. They keep no state of the processor.
//
// Message thread only.

#include "ui/kit/LampButton.h"
#include "ui/unit/UnitStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KelvaneAudioProcessor;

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
class SynthPanelStandIn final : public StandInPage
{
public:
    explicit SynthPanelStandIn (KelvaneAudioProcessor&);

    struct Section
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    /** The titled sections in panel coordinates, rebuilt by every layout. */
    std::vector<Section> sections;
    /** Set by the window while the sound-model page is open: a press in the
        filter section then closes it. */
    bool soundModelOpen = false;
    /** Opens and closes the sound-model page; its light follows the page. */
    LampButton optionsLamp { "options" };

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
};

class MonitorStripStandIn final : public StandInPage
{
public:
    explicit MonitorStripStandIn (KelvaneAudioProcessor&);

    LampButton fxLamp { "fx" };
    LampButton pedalsLamp { "pedals" };

    void resized() override;
};

/** The pattern page: its top band holds the real unit strip (refreshed on
    every change of the processor, as the page will), the rest its name. */
class PatternEditorStandIn final : public StandInPage,
                                   private juce::ChangeListener
{
public:
    explicit PatternEditorStandIn (KelvaneAudioProcessor&);
    ~PatternEditorStandIn() override;

    /** The unit strip's "MIDI map..." command. */
    std::function<void()> onShowMidiMap;

    KelvaneAudioProcessor& processor;
    UnitStrip unitStrip;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

class PresetBarStandIn final : public StandInPage
{
public:
    PresetBarStandIn (KelvaneAudioProcessor&, PatternEditorStandIn&);

    bool showPresetKeys = true;
};

/** The learn layer over the whole window: transparent, takes no clicks. */
class MidiLearnCatcherStandIn final : public juce::Component
{
public:
    MidiLearnCatcherStandIn (KelvaneAudioProcessor&, juce::Component& root);

    std::function<void()> onOpenMap;
};

class MidiOutPanelStandIn final : public StandInPage
{
public:
    explicit MidiOutPanelStandIn (KelvaneAudioProcessor&);
};

//==============================================================================
class EffectsOverlayStandIn final : public StandInOverlay
{
public:
    explicit EffectsOverlayStandIn (KelvaneAudioProcessor&);
};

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
