#pragma once

// The learn layer of the main window: a transparent component over every
// page. A popup-menu click (the right button) on a control that carries a
// MIDI-learn target ("midiTarget") opens the control's learn menu: learn it,
// learn it again, stop learning, forget its mapping, open the MIDI map, and
// the control's own items when it has some (zarn::ui::midi::MenuExtras).
// While the processor learns a target, every showing control of that target
// is outlined in orange with the badge "move a control"; Escape in the window
// stops the learn.
//
// Every other click, and every move without the right button held, passes
// through to the controls below: hitTest claims a point only while the
// popup-menu button is down over a learnable control. A lamp with an
// alternate click keeps its own right-click.
//
// The layer changes nothing itself: learning, forgetting and the map belong
// to the processor. Message thread only; the processor outlives the layer.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KelvaneAudioProcessor;

class MidiLearnCatcher final : public juce::Component,
                               public juce::ChangeListener
{
public:
    /** The orange of a control being learnt. */
    static inline const juce::Colour learnColour { 0xffff8a24 };

    /** Learn menu ids: the control's own items start at firstExtraId. */
    enum MenuId
    {
        learnId = 1,
        forgetId = 2,
        stopId = 3,
        openMapId = 4,
        firstExtraId = 1000
    };

    MidiLearnCatcher (KelvaneAudioProcessor&, juce::Component& root);
    ~MidiLearnCatcher() override;

    /** What "MIDI map..." runs; the main window opens its MIDI map. */
    std::function<void()> onOpenMap;

    /** The learnable control under a point of this component, or null: the
        nearest component carrying a target, from the deepest one at the
        point up to (not including) root, when it is showing. */
    juce::Component* controlAt (juce::Point<int>) const;

    /** The learn menu of a control, as showMenuFor shows it. */
    juce::PopupMenu menuFor (juce::Component& control) const;

    /** Builds the learn menu of a control and opens it at the control. */
    void showMenuFor (juce::Component& control);

    /** Runs a learn-menu answer for the target and name captured when the
        menu opened. */
    void menuAnswer (int id, juce::Component* control, const juce::String& target, const juce::String& name);

    /** Escape in the window: stops a learn that runs. Answers whether one
        ran. */
    bool stopLearning();

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Draws the orange highlight and its badge around r (used by the MIDI
        map page as well). */
    static void drawBadge (juce::Graphics&, juce::Rectangle<float> r, const juce::String& text, juce::Colour colour);

    /** The learn target last seen on the processor. */
    juce::String shownTarget;

private:
    KelvaneAudioProcessor& processor;
    juce::Component& root;
    /** Set while this layer looks for the control under a point, so that it
        does not find itself. */
    mutable bool searching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnCatcher)
};
