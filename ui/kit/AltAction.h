#pragma once

// A control's second action, run by a click with Alt held. Most Linux window
// managers (and others the Super key) take Alt with the mouse for moving the
// window, so the click never arrives: the same action is also an item of the
// control's right-click menu, the menu the MIDI-learn layer shows for a
// learnable control (as one of the control's own items), or else a menu of
// its own.
//
// Message thread only.

#include "ui/kit/MidiLearn.h"

#include <functional>

namespace zarn::ui
{
class AltAction : public zarn::ui::midi::MenuExtras
{
public:
    /** The action; when empty, the control has none (an Alt-click is then
        a plain click). */
    std::function<void()> onAltClick;

    /** The item that offers it on the right-click menu ("Reset the pattern:
        ..."). */
    juce::String altItem;

    void addMenuItems (juce::PopupMenu& menu, int firstId) override;
    void menuItemChosen (int index) override;
    bool hasMenuItems() const override;

protected:
    /** Shows the item as a menu of its own under `control` (a right-click
        that no learn layer took); runs the action when it is chosen. */
    void showAltMenu (juce::Component& control);
};

} // namespace zarn::ui
