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
class MidiOutPanelStandIn final : public StandInPage
{
public:
    explicit MidiOutPanelStandIn (KelvaneAudioProcessor&);
};
