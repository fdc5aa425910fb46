#pragma once

// The widgets of the pedalboard pages and their dark skin: a rotary knob with
// its name above and its value below, an on/off text key, the stompbox
// footswitch with its LED, a level meter, the help texts of the board's own
// rows, and the slot panel built from them (one of the six stompboxes).
//
// Every widget is built for a row of the pedalboard parameter table
// (`stomp::spec`, rows 0-39; a row outside is held to 0-39) and binds itself
// to that row's parameter in the pedal engine's parameter state through
// `stomp::Host`. Values live in the parameters; the widgets hold only what
// they last showed, and their owner's timer refreshes them.
//
// The pedal pages are dark while the rest of the program is a light panel:
// `stomp::ui::LookAndFeel` is installed on the board and covers every widget
// on it, taking its typeface from the program's own skin.
//
// Message thread only.

#include "engine/stomp/Host.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace stomp::ui
{
namespace theme
{
inline const juce::Colour background { 0xff13161b };
inline const juce::Colour panel { 0xff191d23 };
inline const juce::Colour panelRaised { 0xff20252d };
inline const juce::Colour grid { 0xff2a303a };
inline const juce::Colour knobTrack { 0xff2c323c };
inline const juce::Colour knobBody { 0xff23282f };
inline const juce::Colour textBright { 0xffe6e9ee };
inline const juce::Colour textDim { 0xff9aa3af };
inline const juce::Colour textFaint { 0xff5f6773 };
inline const juce::Colour accent { 0xffe07a5f };
inline const juce::Colour warning { 0xffd97b6c };
inline const juce::Colour ledOn { 0xffff5a3c };
inline const juce::Colour meter { 0xff6fcf97 };
inline const juce::Colour meterHot { 0xffd97b6c };
inline const juce::Colour onColour { 0xff13161b };
inline const juce::Colour filterBar { 0xffeea338 };
inline const juce::Colour afterText { 0xff8fb8e8 };
} // namespace theme

/** The help text of a row: rows 30-39 (the board's own controls) have their
    own; every other row gives its display name. */
[[nodiscard]] juce::String paramHelp (int row);

/** What every knob's tooltip ends with. */
inline const juce::String doubleClickSuffix { ".  Double-click: back to the default" };

/** Whether c or any of its ancestors is disabled. */
[[nodiscard]] bool isDisabled (const juce::Component& c);

//==============================================================================
/** The dark skin of the pedalboard. Install it on the board with
    setLookAndFeel and remove it again before it is destroyed. */
class LookAndFeel final : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    /** The program's typeface, from the desktop's default skin. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int w, int h, float pos, float startAngle, float endAngle, juce::Slider&) override;
};

//==============================================================================
/** A knob's dial: an Alt-click or a double-click sets its default, and so
    does the item of its right-click menu (window managers that take Alt
    with the mouse never pass an Alt-click on). */
class KnobSlider final : public juce::Slider
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool menuPress = false;
};

/** A rotary knob for one row: its name above, the parameter's value text
    below. 60 x 84 when built. */
class Knob final : public juce::Component
{
public:
    Knob (stomp::Host& host, int row, const juce::String& name);
    /** Ends a change gesture a drag left open. */
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Re-reads the value text; repaints only when it changed. */
    void refresh();
    /** The colour of the value arc; repaints only when it changed. */
    void setKnobColour (juce::Colour);

    stomp::Host& host;
    const int row;
    /** The caption above the knob (its owner may rename it). */
    juce::String name;
    juce::String valueText;
    bool dragging = false;
    KnobSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

//==============================================================================
/** An on/off text key bound to a row's switch. */
class ToggleText final : public juce::TextButton
{
public:
    ToggleText (stomp::Host& host, int row, const juce::String& caption);
    ~ToggleText() override;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

//==============================================================================
/** The stompbox switch of a slot, with its LED. 76 x 96 when built. Its
    owner sets ledColour and lit and repaints it. */
class Footswitch final : public juce::ToggleButton
{
public:
    Footswitch (stomp::Host& host, int row);
    ~Footswitch() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Colour ledColour;
    /** Whether the LED may light at all (the slot holds a pedal). */
    bool lit = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

//==============================================================================
/** A vertical level bar over the top 48 dB. Its owner reads source, writes
    levelDb and repaints it. */
class Meter final : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    explicit Meter (std::function<float()> source);
    ~Meter() override;

    void paint (juce::Graphics&) override;

    std::function<float()> source;
    float rangeDb = 48.0f;
    float levelDb = -120.0f;
};

//==============================================================================
/** One of the six stompbox slots, 196 x 330: its number, a name key that
    shows the pedal and opens the pedal menu, three knobs named after the
    pedal and its footswitch. It is bound to a slot number, not to a pedal:
    after a move it shows whatever the engine holds in its slot. A sideways
    drag of its bare surface or its name key is reported to its owner. */
class SlotPanel final : public juce::Component
{
public:
    SlotPanel (stomp::Host& host, int slot);
    ~SlotPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Brings names, colours, tooltips, enabling, the LED and the value texts
        in line with the engine; cheap when nothing changed. */
    void refresh();

    /** The drag rule shared by the panel and its name key: true while the
        event is taken as a drag of the panel. */
    bool handleDrag (const juce::MouseEvent&);

    /** The pedal menu, attached to the name key. */
    void showPedalMenu();

    /** The pedal menu as showPedalMenu shows it, built now from the engine
        and the registry; each item carries its action. */
    [[nodiscard]] juce::PopupMenu buildPedalMenu();

    /** The name key: a click opens the pedal menu, a drag moves the panel. */
    class NameButton final : public juce::TextButton
    {
    public:
        explicit NameButton (SlotPanel& owner);
        ~NameButton() override;

        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        SlotPanel& owner;
    };

    /** The owner's drag callbacks; x is the pointer in the parent's
        coordinates. */
    std::function<void (SlotPanel&, int x)> onDragStart;
    std::function<void (SlotPanel&, int x)> onDragMove;
    std::function<void (SlotPanel&)> onDragEnd;

    stomp::Host& host;
    const int slot;
    NameButton nameButton;
    Knob drive;
    Knob character;
    Knob level;
    Footswitch footswitch;
    /** What the panel last showed; -1 so that the first refresh fills
        everything. */
    int shownPedal = -1;
    bool shownOn = true;
    juce::Colour colour = theme::textFaint;
    bool dragging = false;
    /** Set by the board while this panel is being dragged. */
    bool lifted = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotPanel)
};

} // namespace stomp::ui
