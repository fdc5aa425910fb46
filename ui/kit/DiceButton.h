#pragma once

// The small keys that start the pattern generators: `DiceButton`, a die with
// one to six pips, and `ShuffleButton`, two crossing arrows (shuffle) or a
// growing wave (evolve). Both know a second action on Alt-click, also offered
// on their right-click menu (zarn::ui::AltAction); while Alt is held anywhere
// in the process, every key that has one shows a circular reset arrow in
// place of its die or sign, so the user sees what an Alt-click will do before
// clicking. With a caption a key is a small panel key with the die or sign at
// its left; a die without a caption fills its bounds.
//
// Keys take no keyboard focus. Message thread only.

#include "ui/kit/AltAction.h"
#include "ui/kit/ModifierWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DiceButton final : public juce::Button,
                         public juce::ChangeListener,
                         public zarn::ui::AltAction
{
public:
    /** Watches the Alt key for every key of the process: a change message
        whenever Alt goes down or up, as the process's modifier watch hears
        it (nothing is polled while Alt stays as it is). Hold it through a
        juce::SharedResourcePointer; the first holder creates it and the last
        one deletes it. */
    class AltMode final : public juce::ChangeBroadcaster,
                          private juce::ChangeListener
    {
    public:
        AltMode();
        ~AltMode() override;

        /** Alt is held. */
        bool altDown = false;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        juce::SharedResourcePointer<zarn::ui::ModifierWatch> keys;

        JUCE_DECLARE_NON_COPYABLE (AltMode)
    };

    /** pips is clamped to 1..6; caption may be empty (a bare die). */
    DiceButton (int pips, const juce::String& caption);
    ~DiceButton() override;

    /** The width a captioned key needs at the given height. */
    int idealWidth (int height) const;

    /** One die; pips 0 draws a blank face. A pressed die sits 1 px lower and
        casts no shadow. */
    static void drawDie (juce::Graphics& g, juce::Rectangle<float> area, int pips, bool over, bool down, bool enabled);

    /** The circular reset arrow, its gap at the upper right. */
    static void drawResetSign (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

    /** A plain click; an Alt-click too when the key has no onAltClick. */
    std::function<void()> onRoll;

    /** A popup-menu click (the right button; on macOS also Ctrl) that no
        learn layer took, run on release; when empty, such a click shows
        the Alt action's menu. Either way the press does not press the
        key. */
    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    using juce::Button::clicked;
    void clicked (const juce::ModifierKeys&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void runClick();
    bool isRightClick (const juce::MouseEvent&) const;

    const int pips;
    bool altClick = false;
    juce::SharedResourcePointer<AltMode> altMode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceButton)
};

class ShuffleButton final : public juce::Button,
                            public juce::ChangeListener,
                            public zarn::ui::AltAction
{
public:
    enum class Sign
    {
        shuffle,
        evolve
    };

    ShuffleButton (const juce::String& caption, Sign sign);
    ~ShuffleButton() override;

    /** The width the key needs at the given height. */
    int idealWidth (int height) const;

    /** A plain click; an Alt-click too when the key has no onAltClick. */
    std::function<void()> onShuffle;

    /** A right-click that no learn layer took shows the Alt action's menu,
        and does not press the key. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    using juce::Button::clicked;
    void clicked (const juce::ModifierKeys&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void runClick();

    bool altClick = false;
    const Sign sign;
    juce::SharedResourcePointer<DiceButton::AltMode> altMode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShuffleButton)
};
