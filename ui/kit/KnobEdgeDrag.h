#pragma once

// Lets a knob drag go on when the pointer reaches the edge of the screen: the
// main window listens with it to all its nested children, and a rotary drag
// that comes within 3 px of the display's edge switches the mouse to unbounded
// movement (the pointer is hidden and the knob can be turned through its
// whole range; the framework ends it when the button is released).
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class KnobEdgeDrag final : public juce::MouseListener
{
public:
    void mouseDrag (const juce::MouseEvent&) override;
};
