#pragma once

// The program's one dialog: every question, notice and small form a page puts
// to the user. It is not a window of its own but a child laid over the whole
// main window (or the top-most component of whatever asks), so it behaves the
// same in the application and inside a host: it dims the window and shows a
// card in the panel colour with a title, a read-only message, optional parts
// (a text field, a choice box, a tick box, a live status line) and a row of
// keys, one per answer. By convention the last key changes nothing ("Cancel");
// Escape answers it.
//
// The answer arrives once, later, through the message queue, after the dialog
// has gone; so an answer may open the next dialog at once. A dialog whose host
// is deleted, or that closeAll removes, goes without any answer.
//
// Parts are attached after show by the caller (create the member, style it,
// add it as a visible child, set its callback, call resized()):
//
//     if (auto* d = PanelDialog::show (this, "Title", "Message", { "Do", "Cancel" }, {}))
//     {
//         d->checkBox = std::make_unique<juce::ToggleButton> ("Remember");
//         d->addAndMakeVisible (*d->checkBox);
//         d->checkDone = [] (int key, bool ticked) { ... };
//         d->resized();
//     }
//
// When show returns null (nothing to show it on), a caller that wanted a part
// tells its own callback the last key and a neutral value at once.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PanelDialog final : public juce::Component,
                          public juce::ComponentListener,
                          private juce::FocusChangeListener
{
public:
    /** Opens a dialog over the main window that near belongs to and returns
        it; null (and done told the last key's index at once) when near is
        null. No key texts give one "OK" key. */
    static PanelDialog* show (juce::Component* near,
                              const juce::String& title,
                              const juce::String& message,
                              const juce::StringArray& keyTexts,
                              std::function<void (int)> done);

    /** show with a one-line text field holding initialText, all selected and
        focused; Return answers the first key, Escape the last, each with the
        text as typed. */
    static void askText (juce::Component* near,
                         const juce::String& title,
                         const juce::String& message,
                         const juce::String& initialText,
                         const juce::StringArray& keyTexts,
                         std::function<void (int, juce::String)> textDone);

    /** Deletes every dialog that is a direct child of host, without an
        answer. */
    static void closeAll (juce::Component& host);

    ~PanelDialog() override;

    /** Ends the dialog with the given key index; only the first call counts.
        The callbacks run later, once the dialog is gone. */
    void answer (int index);

    /** Reads the status provider once: enables or disables the status key and
        repaints the status line when it changed. */
    void pollStatus();

    /** Gives the dialog the keys: to its text field when it has one. */
    void takeFocus();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentSizeChanged() override;
    void componentBeingDeleted (juce::Component&) override;

    /** Calls pollStatus every 500 ms while running. */
    class StatusTimer final : public juce::Timer
    {
    public:
        explicit StatusTimer (PanelDialog& d) : dialog (d) {}
        void timerCallback() override { dialog.pollStatus(); }

    private:
        PanelDialog& dialog;
    };

    // What the dialog shows and answers. The parts are the caller's to attach.
    juce::String title;
    juce::TextEditor message;
    juce::OwnedArray<juce::TextButton> keys;
    std::function<void (int)> done;
    std::function<void (int, juce::String)> textDone;
    std::function<void (int, int)> comboDone; ///< the selected item id minus 1, -1 without a box
    std::function<void (int, bool)> checkDone;
    std::unique_ptr<juce::ToggleButton> checkBox;
    std::unique_ptr<juce::TextEditor> textField;
    std::unique_ptr<juce::ComboBox> comboBox;

    /** The card's rectangle within the dialog, set by resized. */
    juce::Rectangle<int> panelArea;
    /** The status line; empty without a status provider. */
    juce::Rectangle<int> statusArea;

    /** Fills the status text and answers whether the status is ready. */
    std::function<bool (juce::String&)> statusProvider;
    /** The key enabled only while the status is ready; -1 for none. */
    int statusKey = -1;
    bool statusReady = false;
    juce::String statusText;
    StatusTimer statusTimer { *this };

private:
    PanelDialog (juce::Component& host, const juce::String& title, const juce::String& message, const juce::StringArray& keyTexts);

    /** Height of the message laid out for a card w wide. */
    int messageHeightFor (int w) const;

    /** The newest dialog over a window has its keys: when the focus lands
        elsewhere in that window (the window comes back to the front after a
        file chooser or another program had the keys, and gives the focus to
        what had it before), the dialog takes it back, for its text field when
        it has one. */
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component* host = nullptr;
    bool answered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelDialog)
};
