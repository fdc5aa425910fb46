#pragma once

// The program's one skin: keys, combo boxes, labels, scroll bars, knobs,
// faders, tabs and call-out boxes drawn as a hardware panel, with the embedded
// Inter typefaces as the default sans-serif face.
//
// Message thread only: construction, destruction and all drawing.

#include <juce_gui_basics/juce_gui_basics.h>

class PanelLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    PanelLookAndFeel();
    ~PanelLookAndFeel() override;

    /** A round lamp; lit lamps glow with two halos around the body. */
    static void drawLamp (juce::Graphics& g, juce::Point<float> centre, float diameter, bool lit);

    /** The dark rectangular cap of a lamp button; a down cap sits 1 px lower
        with a thinner lower lip. */
    static void drawCap (juce::Graphics& g, juce::Rectangle<float> area, bool down, bool hot);

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;

    /** A slider's value box; the text being typed into it is drawn in the
        box's own ink on its dark well, as its value is. */
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** A popup menu's window passes the keys it does not use on to the
        application's menu bar keys, so that a quit request (Ctrl+Q) is heard
        while a menu is open. */
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

private:
    /** Index 0 Inter Regular, index 1 Inter Bold; null when loading failed. */
    juce::Typeface::Ptr typefaces[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLookAndFeel)
};

/** Holds the process-wide skin: while one exists, `PanelLookAndFeel` is the
    default look-and-feel of every component in the process. Main windows hold
    it through a juce::SharedResourcePointer, so the first window installs it
    and the last one removes it. */
class PanelLookAndFeelInstall final
{
public:
    PanelLookAndFeelInstall();
    ~PanelLookAndFeelInstall();

    PanelLookAndFeel& lookAndFeel() noexcept { return *skin; }

private:
    std::unique_ptr<PanelLookAndFeel> skin;

    JUCE_DECLARE_NON_COPYABLE (PanelLookAndFeelInstall)
};
