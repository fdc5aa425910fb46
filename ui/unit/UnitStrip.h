#pragma once

// The strip at the top right of the pattern page that connects to the unit:
// its pattern, bank and MIDI ports flyouts and the memory grid. It calls back
// into the pattern page for every file and TB-03 command.
//
// What it holds so far: the page's fourteen command callbacks, `refresh` and
// the flyout request; the flyouts, the memory grid and the device controller
// are not part of it yet.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class KelvaneAudioProcessor;

class UnitStrip final : public juce::Component
{
public:
    enum class Flyout : int
    {
        bank = 0,
        pattern = 1,
        midi = 2
    };

    explicit UnitStrip (KelvaneAudioProcessor&);
    ~UnitStrip() override;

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
    std::function<void()> onReadAllTb03;
    std::function<void()> onSendAllTb03;
    std::function<void()> onOpenFromTb03;
    std::function<void()> onSaveToTb03;

    /** Re-reads the slots for the memory grid and the current slot's keys. */
    void refresh();

    /** Opens a flyout over its lamp key. */
    void showFlyout (Flyout);

    /** The flyout last asked for; none until one is. */
    std::optional<Flyout> requestedFlyout;

    void paint (juce::Graphics&) override;

private:
    KelvaneAudioProcessor& processor;
    int currentSlot = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnitStrip)
};
