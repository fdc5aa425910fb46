#pragma once

// How a control takes part in MIDI learn and MIDI control. A learnable control
// carries the component property "midiTarget":
//   "param:<parameter id>"          moves that host parameter,
//   "param:<parameter id>=<value>"  a key that sets the parameter to one value,
//   "ui:<area>.<action>"            an action of the user interface (areas
//                                   pattern, presets, transport, tools, octaves,
//                                   lanes, fx, unit),
// and may carry "midiName", a readable name shown to the user. An absent or
// empty "midiTarget" means the control is no target. The main window routes
// mapped controllers to controls by these properties; the learn layer and the
// MIDI map page show and learn them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn::ui::midi
{
inline const juce::Identifier targetProperty { "midiTarget" };
inline const juce::Identifier nameProperty { "midiName" };

/** Makes c a target of MIDI learn and the MIDI map: the id its mapping is
    kept under and the name the map shows for it. */
inline void setTarget (juce::Component& c, const juce::String& target, const juce::String& name)
{
    c.getProperties().set (targetProperty, target);
    c.getProperties().set (nameProperty, name);
}

/** Appends root (when its "midiTarget" is a non-empty text) and then each of
    its descendants the same way, depth first, children in child order: a
    container comes before its children. */
void collect (juce::Component& root, juce::Array<juce::Component*>& out);

/** A control that adds its own items to the menus shown for it (the learn
    menu, for example). */
class MenuExtras
{
public:
    virtual ~MenuExtras() = default;

    /** Adds the control's own items with ids firstId, firstId + 1, ... */
    virtual void addMenuItems (juce::PopupMenu& menu, int firstId) = 0;

    /** Runs own item number index (the chosen id minus firstId). */
    virtual void menuItemChosen (int index) = 0;

    /** Whether the control currently has items to add. */
    virtual bool hasMenuItems() const { return true; }
};

/** A control that follows a mapped controller itself. Called on the message
    thread. */
class Controllable
{
public:
    virtual ~Controllable() = default;

    /** value01: the controller value scaled to 0..1; pressed: the value has
        just risen from below 64 to 64 or more. */
    virtual void midiControl (float value01, bool pressed) = 0;
};

} // namespace zarn::ui::midi
