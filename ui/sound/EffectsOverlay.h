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

#include "ui/kit/CardOverlay.h"
#include "ui/sound/EffectsPanel.h"

class KelvaneAudioProcessor;

class EffectsOverlay final : public CardOverlay
{
public:
    explicit EffectsOverlay (KelvaneAudioProcessor&);
    ~EffectsOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    EffectsPanel panel;

    /** The card, in the overlay's coordinates; empty until the first
        layout. */
    juce::Rectangle<int> panelArea;

private:
    juce::Rectangle<int> cardArea() const override { return panelArea; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsOverlay)
};
