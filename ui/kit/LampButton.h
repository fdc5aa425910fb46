#pragma once

// The on/off switch of every panel: a round lamp, a dark cap and a caption in
// one row. A click toggles it like any toggle button; when `onAltClick` is set,
// a popup-menu press (the right button; on macOS also a Ctrl press) or a press
// with Alt held runs that action instead and leaves the lamp alone. It takes no
// keyboard focus, and clicks beside a short caption fall through to what lies
// behind it.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LampButton final : public juce::ToggleButton
{
public:
    explicit LampButton (const juce::String& caption);
    ~LampButton() override;

    /** The alternate action (for example opening the control's flyout). */
    std::function<void()> onAltClick;

    /** The part of the button that takes clicks: from the left edge, the
        inline width limited to the button's width, the whole height. */
    juce::Rectangle<int> clickableArea() const;

    /** The width the button needs: lamp, cap and the widest caption line. */
    int inlineWidth() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool altPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LampButton)
};
