#pragma once

// What the sound-panel tests share: a processor on simulated MIDI devices
// with one panel of its own on the private display, parameters read and set as
// a host would, gestures counted as the host sees them, and the texts of a
// popup menu on screen.

#include "harness/Stage.h"
#include "window/WindowFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zarn::uitest
{
/** The parameter's value in its own range. */
inline float plainValue (KelvaneAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

/** Moves a parameter as host automation does: from another thread, so the
    panel hears of it through the framework's asynchronous path. */
inline void automate (KelvaneAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    std::thread host ([param, plain]
                      { param->setValueNotifyingHost (param->convertTo0to1 (plain)); });
    host.join();
}

/** Counts the gestures the host sees for one parameter. */
struct HostGestures final : juce::AudioProcessorListener
{
    HostGestures (KelvaneAudioProcessor& p, const char* id)
        : processor (p),
          index (p.parameters.getParameter (id)->getParameterIndex())
    {
        processor.addListener (this);
    }
    ~HostGestures() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins += i == index ? 1 : 0; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends += i == index ? 1 : 0; }

    KelvaneAudioProcessor& processor;
    const int index;
    int begins = 0, ends = 0;
};

/** The item texts of a popup menu window on screen, top to bottom (section
    headers included, separators as empty texts). */
inline juce::StringArray menuTexts (juce::Component& menuWindow)
{
    juce::StringArray texts;
    for (auto* item : menuWindow.getChildren())
        if (auto* handler = item->getAccessibilityHandler())
            texts.add (handler->getTitle());
    return texts;
}

/** Checks that a menu window on screen keeps a sane width with an item for a
    long name, and that the item shows the name's start cut with "…"; returns
    the item's text. */
inline juce::String expectLongNameCut (juce::Component& menuWindow, const juce::String& longName)
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    EXPECT_LT (menuWindow.getWidth(), 560) << "the menu stays a sane width";
    juce::String shown;
    for (const auto& text : menuTexts (menuWindow))
        if (text.startsWith (longName.substring (0, 15)))
            shown = text;
    EXPECT_TRUE (shown.endsWith (ellipsis)) << shown;
    EXPECT_TRUE (longName.startsWith (shown.dropLastCharacters (1)));
    return shown;
}

/** The item of a menu window on screen with this text. */
inline juce::Component* menuItem (juce::Component& menuWindow, const juce::String& text)
{
    for (auto* item : menuWindow.getChildren())
        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return item;
    return nullptr;
}

/** A processor of the application with one panel on the display. */
template <typename Panel>
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        processor = makeProcessor (midi);
        panel = std::make_unique<Panel> (*processor);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        stage.reset();
        panel.reset();
        processor.reset();
        Stage::runUntil ([]
                         { return menuWindows().empty(); });
    }

    /** Sizes the panel and shows it. */
    void show (int w, int h)
    {
        panel->setSize (w, h);
        stage = std::make_unique<Stage> (*panel);
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<Stage> stage;
};

} // namespace zarn::uitest
