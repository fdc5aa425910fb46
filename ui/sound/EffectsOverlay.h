#pragma once

// EffectsOverlay: the effects panel as a card over the main window's lower
// part. It dims what lies under it, draws a shadowed, rounded card in the
// user's panel colour along its top with one EffectsPanel on it, and asks to
// close on a press outside the card, on Escape and on the panel's close key.
// The effects keep playing when it closes; only the controls go away.
//
// The overlay never deletes anything: every close is posted to the message
// queue and carried out by its owner (the main window) through onClose.
//
// Message thread only.

#include "ui/sound/EffectsPanel.h"

#include <functional>

class KelvaneAudioProcessor;

class EffectsOverlay final : public juce::Component
{
public:
    explicit EffectsOverlay (KelvaneAudioProcessor&);
    ~EffectsOverlay() override;

    /** Set by the opener; runs when a close that was asked for arrives. */
    std::function<void()> onClose;

    /** Posts a close: later, while the overlay still exists, onClose runs. */
    void requestClose();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    EffectsPanel panel;

    /** The card, in the overlay's coordinates; empty until the first
        layout. */
    juce::Rectangle<int> panelArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsOverlay)
};
