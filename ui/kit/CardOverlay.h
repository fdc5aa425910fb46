#pragma once

// CardOverlay: what the cards over the main window's lower part share. The
// overlay covers the window; a press outside its card or a plain Escape asks
// to close, a press on the card takes the keyboard focus so that Escape
// reaches the overlay.
//
// The overlay never deletes anything: every close is posted to the message
// queue and carried out by its owner (the main window) through onClose.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CardOverlay : public juce::Component
{
public:
    /** Set by the opener; runs when a close that was asked for arrives. */
    std::function<void()> onClose;

    /** Posts a close: later, while the overlay still exists, onClose runs. */
    void requestClose();

    /** What a plain Escape does: asks to close. */
    virtual void escape() { requestClose(); }

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

protected:
    /** The card, in the overlay's coordinates. */
    virtual juce::Rectangle<int> cardArea() const = 0;

    /** Dims the whole overlay and paints the card: a shadow, the user's
        panel colour and an engraved edge, with rounded corners. */
    void paintCard (juce::Graphics&);
};
