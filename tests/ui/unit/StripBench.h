#pragma once

// The unit strip on the test display: a processor on simulated MIDI devices
// (with or without a simulated TD-3-MO plugged in), a stand-in main window
// that holds the strip where the pattern page puts it, and the helpers to
// find the menus and dialogs the strip opens.

#include "harness/Menus.h"
#include "harness/Stage.h"
#include "support/Pump.h"
#include "support/SimulatedTd3.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"
#include "ui/unit/UnitStrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvane::test
{
/** A main window holding nothing but the strip, which it refreshes after
    every change of the processor as the pattern page does. */
class StripWindow final : public juce::AudioProcessorEditor,
                          private juce::ChangeListener
{
public:
    explicit StripWindow (KelvaneAudioProcessor& p) : juce::AudioProcessorEditor (p), processor (p), strip (p)
    {
        addAndMakeVisible (strip);
        setSize (1120, 760);
        strip.setBounds (300, 300, 796, 82);
        processor.addChangeListener (this);
    }

    ~StripWindow() override { processor.removeChangeListener (this); }

    void paint (juce::Graphics& g) override { g.fillAll (zarn::ui::style::panel); }

    KelvaneAudioProcessor& processor;
    UnitStrip strip;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { strip.refresh(); }
};

using zarn::uitest::dialogsOn;
using zarn::uitest::itemOf;
using zarn::uitest::menuWindows;
using zarn::uitest::rowOf;

class StripTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        close();
        juce::PopupMenu::dismissAllActiveMenus();
        zarn::uitest::Stage::runUntil ([]
                                       { return menuWindows().empty(); });
    }

    /** The processor and its strip window, shown; with the unit plugged in
        unless told otherwise. A wrapper other than Undefined makes the
        processor think it runs there (LV2: a plug-in in a DAW). */
    void open (bool withUnit = true, juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
    {
        close();
        if (withUnit && ! unit.has_value())
            unit.emplace (*midi);
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<KelvaneAudioProcessor> (wrapper == juce::AudioProcessor::wrapperType_Undefined
                                                                 ? KelvaneAudioProcessor::Deliverable::application
                                                                 : KelvaneAudioProcessor::Deliverable::plugin,
                                                             midi);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // A silent unit costs 300 ms (more on a busy machine, where a reply
        // may take longer too); a reply that a later one may overtake is
        // waited for 50 ms.
        processor->unitConnection.setTiming ({ (int) zarn::sim::limitMs (300.0), zarn::device::LinkTiming {}.doubtMs, (int) zarn::sim::limitMs (50.0) });
        window = std::make_unique<StripWindow> (*processor);
        stage = std::make_unique<zarn::uitest::Stage> (*window, juce::Point<int> { 20, 20 });
        zarn::uitest::Stage::settle();
    }

    void close()
    {
        stage.reset();
        window.reset();
        processor.reset();
    }

    UnitStrip& strip() { return window->strip; }
    DeviceController& controller() { return window->strip.controller; }

    /** Runs until nothing runs and no request is pending. */
    bool runToIdle (int timeoutMs = 10000)
    {
        return zarn::uitest::Stage::runUntil ([this]
                                              { return controller().op == DeviceController::Op::Idle
                                                       && ! processor->unitConnection.isRequestPending(); },
                                              timeoutMs);
    }

    /** Holds Alt until the strip's keys turn to load keys, clicks `key` and
        lets go. */
    void clickWithAlt (juce::Button& key)
    {
        auto& s = strip();
        stage->holdKeys (juce::ModifierKeys::altModifier);
        ASSERT_TRUE (zarn::uitest::Stage::runUntil ([&s]
                                                    { return s.loadMode; }));
        stage->click (key);
        stage->releaseKeys();
    }

    /** Clicks the row of the one menu on screen that holds this text. */
    void chooseInMenu (const juce::PopupMenu& menu, const juce::String& text, int menuIndex = -1)
    {
        const auto row = rowOf (menu, text);
        ASSERT_GE (row, 0) << text;
        auto menus = menuWindows();
        ASSERT_FALSE (menus.empty());
        auto* shown = menuIndex < 0 ? menus.back() : menus[(size_t) menuIndex];
        stage->click (*shown->getChildComponent (row));
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    std::optional<zarn::sim::SimulatedTd3> unit;
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<StripWindow> window;
    std::unique_ptr<zarn::uitest::Stage> stage;
};

} // namespace kelvane::test
