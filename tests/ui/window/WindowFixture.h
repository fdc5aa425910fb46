#pragma once

// What the main-window tests share: a processor on simulated MIDI devices
// with a fresh per-user settings file, its main window on the private display,
// and helpers to find and click the popup menus it opens.

#include "harness/Menus.h"
#include "harness/Stage.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "ui/window/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarn::uitest
{
/** A processor as the given wrapper creates it (Undefined: a test, counted
    as the application; LV2: a plug-in in a host). */
inline std::unique_ptr<KelvaneAudioProcessor> makeProcessor (std::shared_ptr<zarn::sim::SimulatedMidi> midi,
                                                             KelvaneAudioProcessor::Deliverable deliverable = KelvaneAudioProcessor::Deliverable::application,
                                                             juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto p = std::make_unique<KelvaneAudioProcessor> (deliverable, std::move (midi));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

/** The processor's per-user settings file. */
inline juce::File settingsFile()
{
    return zarn::folders::support().getChildFile ("Kelvane.settings");
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        open();
    }

    void TearDown() override
    {
        close();
        juce::PopupMenu::dismissAllActiveMenus();
        Stage::runUntil ([]
                         { return menuWindows().empty(); });
    }

    /** A processor and its window, shown on the display. */
    void open (KelvaneAudioProcessor::Deliverable deliverable = KelvaneAudioProcessor::Deliverable::application,
               juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
    {
        close();
        processor = makeProcessor (midi, deliverable, wrapper);
        window = std::make_unique<KelvaneAudioProcessorEditor> (*processor);
        stage = std::make_unique<Stage> (*window, juce::Point<int> { 20, 20 });
        // The stage has the program read the window's own focus event, so
        // that it cannot take the focus from a dialog or overlay later.
        Stage::runUntil ([this]
                         { return window->hasKeyboardFocus (true); });
    }

    void close()
    {
        stage.reset();
        window.reset();
        processor.reset();
    }

    /** Clicks the options key and the item with this text (a submenu's item
        after opening the submenu). */
    void chooseOption (const juce::String& text, const juce::String& subMenu = {})
    {
        const auto menu = window->buildOptionsMenu();
        stage->click (window->optionsKey);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().size() == 1; }))
            << "the menu for " << text << ": " << menuWindows().size();

        const auto* list = &menu;
        if (subMenu.isNotEmpty())
        {
            const auto row = rowOf (menu, subMenu);
            ASSERT_GE (row, 0) << subMenu;
            stage->click (*menuWindows().front()->getChildComponent (row));
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return menuWindows().size() == 2; }));
            list = subMenuOf (menu, subMenu);
        }

        const auto row = rowOf (*list, text);
        ASSERT_GE (row, 0) << text;
        stage->click (*menuWindows().back()->getChildComponent (row));
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }));
        // The choice runs from a message the closing menu posts.
        Stage::settle();
    }

    /** The window's desktop window takes the keys back once a menu has
        gone, as a window manager gives them back (the test display has
        none): the focus returns to what had it before the menu. */
    void windowInFront()
    {
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        Stage::runUntil ([peer]
                         {
                             if (! peer->isFocused())
                                 peer->grabFocus();
                             return peer->isFocused(); });
        Stage::settle();
    }

    /** The centre of the roll's note on `step`, in the roll's pixels. */
    juce::Point<float> noteOn (int step)
    {
        auto& roll = window->patternEditor.pianoRoll;
        window->patternEditor.refresh();
        for (const auto& span : roll.spans)
            if (span.first == step)
                return roll.spanBounds (span).getCentre();
        ADD_FAILURE() << "no note on step " << step;
        return {};
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<KelvaneAudioProcessorEditor> window;
    std::unique_ptr<Stage> stage;
};

} // namespace zarn::uitest
