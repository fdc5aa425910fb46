#pragma once

// The filter and distortion page: how the preview synth models the TB-303.
// The program's own ("classic") filter or the 303 filter and which of four
// 303 filter versions; the program's own distortion or the 303-style pedal
// after the filter and its voicing; whether presets may change these (the
// model lock); and in the middle column the filter calibration.
//
// The page lives in SoundModelOverlay, which the main window puts over its
// lower part and toggles with showSoundModel. Every choice is held by the
// processor: the page changes it only through the processor's operations (and
// the session's lock flag) and mirrors what is in force every 250 ms, so
// changes made elsewhere show within a quarter second.
//
// Message thread only. The plug-in never opens it.

#include "ui/kit/CardOverlay.h"
#include "ui/kit/LampButton.h"
#include "ui/sound/CalibrationPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KelvaneAudioProcessor;

class SoundModelPage final : public juce::Component,
                             private juce::Timer
{
public:
    explicit SoundModelPage (KelvaneAudioProcessor& processor);
    ~SoundModelPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The mirror (public so a test can run one at once). */
    void timerCallback() override;

    /** Run (posted) by the close key; the overlay sets it. */
    std::function<void()> onClose;

    KelvaneAudioProcessor& processor;
    juce::Label title;
    LampButton lockLamp { "lock: presets and Init leave all this as it is" };
    juce::TextButton closeKey { "x" };
    LampButton filterOwnLamp { "classic" };
    LampButton filter303Lamp { "303" };
    juce::Label filterOwnNote;
    juce::Label filter303Note;
    juce::Label versionCaption;
    juce::Label versionHelp;
    juce::ComboBox versionBox;
    CalibrationPanel calibration;
    LampButton distortionOwnLamp { "classic" };
    LampButton distortion303Lamp { "303" };
    juce::Label distortionOwnNote;
    juce::Label distortion303Note;
    juce::Label voicingCaption;
    juce::Label voicingHelp;
    juce::ComboBox voicingBox;
    juce::Rectangle<int> filterColumn, calibrationColumn, distortionColumn;

private:
    void versionChosen();
    void voicingChosen();
    void toggleLock();
    /** The entries the mirror last put in the boxes, or the page acted on.
        A box that shows another one holds a choice the user has just made:
        the box tells its onChange through the message queue, and a mirror
        tick in between must not put the old entry back. */
    int shownVersion = 0, shownVoicing = 0;

    void layoutSide (juce::Rectangle<int> column, LampButton& lampA, juce::Label& noteA, LampButton& lampB, juce::Label& noteB, juce::Label& caption, juce::ComboBox& box, juce::Label& help);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundModelPage)
};

/** The full-width card around the page: dims what lies under it; a press
    outside the card or Escape asks to close. */
class SoundModelOverlay final : public CardOverlay
{
public:
    explicit SoundModelOverlay (KelvaneAudioProcessor& processor);
    ~SoundModelOverlay() override;

    void paint (juce::Graphics& g) override { paintCard (g); }
    void resized() override;

    SoundModelPage page;
    /** The card; empty until the first layout. */
    juce::Rectangle<int> panel;

private:
    juce::Rectangle<int> cardArea() const override { return panel; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundModelOverlay)
};
