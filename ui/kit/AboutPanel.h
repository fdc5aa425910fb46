#pragma once

// The program's About box: like PanelDialog, not a window of its own but a
// layer over the whole main window that dims it and shows a card with the
// product name, its version and the kind of build it runs in, the maker's
// brand mark, credits and notices, links to the maker's website and support
// address, and a "close" key. Any click on it (outside the links), Return,
// Escape or the close key dismisses it; the main window owns it and deletes it
// when told through onDismiss.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AboutPanel final : public juce::Component
{
public:
    /** wrapperName: the framework's name of the wrapper the program runs in
        ("Standalone", "LV2", "VST3", ...). */
    explicit AboutPanel (const juce::String& wrapperName);
    ~AboutPanel() override;

    /** Posts a call that runs onDismiss while the panel still exists. */
    void dismiss();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentSizeChanged() override;

    /** Set by the main window; deletes the panel. */
    std::function<void()> onDismiss;

    const juce::String wrapperName;
    /** The body lines under the rule; lines from dimFrom on are drawn in the
        dim ink. */
    juce::StringArray lines;
    static constexpr int dimFrom = 4;

    /** A link that opens its URL with the desktop's handler. */
    class Link final : public juce::HyperlinkButton
    {
    public:
        void clicked() override;
        void clicked (const juce::ModifierKeys&) override { clicked(); }
    };

    juce::TextButton closeKey { "close" };
    Link siteLink;
    Link supportLink;

    /** The card, set by resized. */
    juce::Rectangle<int> card;

    /** "Version 1.1.1  (<wrapper>)". */
    juce::String versionLine() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
