#pragma once

// Pages of the main window that are not built yet. Each stands in for its
// page at the rectangle the window gives it, with the page's name and the
// same constructor arguments, so that the real page drops into WindowPages.h
// without touching the window's layout. They keep no state of the processor.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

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

//==============================================================================
class MidiOutPanelStandIn final : public StandInPage
{
public:
    explicit MidiOutPanelStandIn (KelvaneAudioProcessor&);
};
