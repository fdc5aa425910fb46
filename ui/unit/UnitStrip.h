#pragma once

// UnitStrip: the band of the pattern page that talks to the hardware, the
// Behringer TD-3-MO over MIDI SysEx (through its DeviceController) and the
// Roland TB-03 over its USB drive (through the page's callbacks). From left
// to right: three lamps (pattern, bank, midi) that open the flyouts, a key
// column with a TD-3/MO and a TB-03 row (a Pattern and a Bank key each), and
// the memory grid. Holding Alt turns every key of the column from "send"
// into "load"; each key's right-click menu offers its load as well. The strip answers the controller's two questions (confirm a
// write, choose the unit slot a send replaces) with an in-window dialog and
// a pop-up menu, and shows an error that ends an operation once in a dialog.
//
// At most one flyout is open, in a call-out box over the main window that the
// strip owns; an action key closes the box and runs its action later, only
// while the strip still exists.
//
// The page fills the fourteen callbacks, calls refresh after every change of
// the processor and lays the strip out. Message thread only.

#include "ui/kit/AltAction.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/ModifierWatch.h"
#include "ui/unit/DeviceController.h"
#include "ui/unit/MemoryGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KelvaneAudioProcessor;

class UnitStrip : public juce::Component,
                  public juce::ChangeListener
{
public:
    enum class Flyout : int
    {
        bank = 0, ///< all 64 patterns
        pattern = 1, ///< the slot being edited
        midi = 2 ///< the MIDI ports panel
    };

    /** Drives the load mode from the keyboard's real-time Alt state, as the
        process's modifier watch hears it: from construction, and whenever
        a modifier goes down or up. */
    class AltWatch final : public juce::ChangeListener
    {
    public:
        explicit AltWatch (UnitStrip& s);
        ~AltWatch() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        UnitStrip* strip;
        juce::SharedResourcePointer<zarn::ui::ModifierWatch> keys;
    };

    /** A key of the column: a click sends (loads while Alt is held); its
        right-click menu offers the load. */
    class SendKey final : public juce::TextButton,
                          public zarn::ui::AltAction
    {
    public:
        explicit SendKey (const juce::String& caption) : juce::TextButton (caption) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    /** Closes an open flyout once the application is no longer in front. */
    class FlyoutAppWatch final : public juce::Timer
    {
    public:
        explicit FlyoutAppWatch (UnitStrip& s) : strip (&s) {}
        void timerCallback() override;

        /** The application was in front while this flyout was open. */
        bool seenInFront = false;

    private:
        UnitStrip* strip;
    };

    /** Builds everything, reopens the saved ports (through the controller)
        and ends with refresh(). */
    explicit UnitStrip (KelvaneAudioProcessor&);
    ~UnitStrip() override;

    //==============================================================================
    // Filled by the pattern page; each does its own work and reporting.

    std::function<void()> onOpenFile;
    std::function<void()> onSaveSyx;
    std::function<void()> onSaveSeq;
    std::function<void()> onSavePatternFile;
    std::function<void()> onSaveMemory;
    std::function<void()> onShowMidiMap;
    std::function<void()> onExportMid;
    std::function<void()> onExportAllMid;
    std::function<void()> onImportMid;
    std::function<void()> onSavePrm;
    std::function<void()> onOpenFromTb03;
    std::function<void()> onSaveToTb03;
    std::function<void()> onReadAllTb03;
    std::function<void()> onSendAllTb03;

    //==============================================================================
    /** Rebuilds the grid's cells from the processor, re-texts what names the
        current slot, then updateButtons(). */
    void refresh();

    /** Follows the controller: enabling, lamps, the status line and its
        progress, and an error that ended an operation shown once. */
    void updateButtons();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Closes any open flyout and opens `which` over its lamp. */
    void showFlyout (Flyout which);
    void closeFlyout();

    /** Switches the key column's wording between send (false) and load. */
    void showLoad (bool on);

    /** "save backup...": a folder chooser, then a backup run into a new
        folder inside the chosen one. */
    void chooseBackupFolder();
    /** "load backup...": a file chooser, then the controller loads it. */
    void chooseBackupFile();

    /** The unit can act: both ports open, nothing runs, nothing pending. */
    [[nodiscard]] bool unitReady() const;

    /** The status line: the progress of the running operation and the
        controller's status. */
    [[nodiscard]] juce::String statusLine() const;

    /** The target question's menu for a send of `slot`. */
    [[nodiscard]] static juce::PopupMenu buildTargetMenu (int slot);

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    KelvaneAudioProcessor& processor;
    DeviceController controller;
    juce::String patternHelp;
    juce::String lastShownError;
    MemoryGrid grid;
    juce::TextButton readKey { "read" };
    juce::TextButton sendKey { "send" };
    LampButton patternLamp { "pattern" };
    LampButton bankLamp { "bank" };
    LampButton midiLamp { "midi" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::Component> flyoutContent;
    std::unique_ptr<juce::CallOutBox> flyoutBox;
    juce::Component::SafePointer<juce::CallOutBox> flyoutBoxRef;
    FlyoutAppWatch flyoutAppWatch { *this };
    int lampDividerX = 0, gridDividerX = 0, rowDividerY = 0, keysLeft = 0, keysRight = 0;
    juce::Label td3Caption;
    juce::Label tb03Caption;
    SendKey td3PatternKey { "Pattern" };
    SendKey td3BankKey { "Bank" };
    SendKey tb03PatternKey { "Pattern" };
    SendKey tb03BankKey { "Bank" };
    bool loadMode = false;
    AltWatch altWatch { *this };

private:
    /** A later look for the window, to show an error in, is posted. */
    bool errorLookPosted = false;

    void retextKeyColumn();
    void askToConfirm (const juce::String& title, const juce::String& message, const juce::String& key, std::function<void (bool)> answer);
    void askForTarget (int slot, std::function<void (int)> chosen);
    /** Runs a key's send, or its load. */
    void clickKey (juce::TextButton& key, bool load);
    juce::Component& flyoutHost();
    LampButton& lampFor (Flyout which);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnitStrip)
};
