#pragma once

// The tools panel as the pattern page holds it: at the bottom of a 1120 px
// wide page, 118 px high, fed after every change message of the processor
// (settings, the unset prompt, the pattern), with the three lane amount boxes
// standing where the lanes would show them. Dialogs open over the host.

#include "harness/Menus.h"
#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/tools/ToolsPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace zarn::uitest
{
class ToolsHost final : public juce::Component,
                        private juce::ChangeListener
{
public:
    static constexpr int pageWidth = 1120;
    static constexpr int panelHeight = 118;
    static constexpr int laneRowHeight = 30;

    explicit ToolsHost (KelvaneAudioProcessor& p)
        : processor (p),
          panel (p)
    {
        panel.onClearPattern = [this]
        { ++clears; };
        panel.onResetPattern = [this]
        { ++resets; };

        addAndMakeVisible (panel);
        for (auto* box : { &panel.accentsBox, &panel.slidesBox, &panel.tiesBox })
            addAndMakeVisible (*box);

        setSize (pageWidth, laneRowHeight + panelHeight);
        processor.addChangeListener (this);
        refresh();
    }

    ~ToolsHost() override { processor.removeChangeListener (this); }

    void resized() override
    {
        panel.setBounds (0, laneRowHeight, getWidth(), getHeight() - laneRowHeight);
        panel.accentsBox.setBounds (20, 4, 40, 22);
        panel.slidesBox.setBounds (80, 4, 40, 22);
        panel.tiesBox.setBounds (140, 4, 40, 22);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1c1d20)); }

    /** What the page does on every change message. */
    void refresh()
    {
        panel.showSettings (processor.getEditorSettings());
        const bool waits = processor.isScaleUnset (processor.getCurrentSlot());
        if (waits != panel.unsetShown || waits != panel.unsetPrompt->isVisible())
        {
            panel.unsetShown = waits;
            for (juce::Component* c : std::initializer_list<juce::Component*> { &panel.scaleBox, &panel.rootBox, &panel.globalLamp, &panel.snapLamp, &panel.followRootLamp, &panel.foldLamp })
                c->setEnabled (! waits);
            panel.unsetPrompt->setVisible (waits);
            if (waits)
                panel.unsetPrompt->toFront (false);
        }
        panel.patternChanged (processor.getPattern());
    }

    KelvaneAudioProcessor& processor;
    ToolsPanel panel;
    int clears = 0;
    int resets = 0;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
};

/** The dialog open over `host`, the newest; null when none. */
inline PanelDialog* openDialog (juce::Component& host)
{
    for (int i = host.getNumChildComponents(); --i >= 0;)
        if (auto* d = dynamic_cast<PanelDialog*> (host.getChildComponent (i)))
            return d;
    return nullptr;
}

/** The key of an open dialog with this text. */
inline juce::TextButton* keyOf (PanelDialog& d, const juce::String& text)
{
    for (auto* key : d.keys)
        if (key->getButtonText() == text)
            return key;
    return nullptr;
}

/** The pop-up menu on screen, once it shows (null when none comes). */
inline juce::Component* shownMenu()
{
    Stage::runUntil ([]
                     { return juce::Component::getCurrentlyModalComponent() != nullptr; });
    return juce::Component::getCurrentlyModalComponent();
}

/** Waits until no menu is on screen. */
inline bool menuGone()
{
    return Stage::runUntil ([]
                            { return juce::Component::getCurrentlyModalComponent() == nullptr; });
}

/** The label a knob shows its value in. */
inline juce::Label& readoutOf (Knob& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("no readout");
}

/** Clicks a row of the menu on screen. */
inline void clickRow (Stage& stage, int row)
{
    auto* menu = shownMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_LT (row, menu->getNumChildComponents());
    // The menu clicked goes; its item may open another.
    const juce::Component::SafePointer<juce::Component> clicked (menu);
    stage.click (*menu->getChildComponent (row));
    ASSERT_TRUE (Stage::runUntil ([&clicked]
                                  { return clicked == nullptr || ! clicked->isShowing(); }))
        << "the menu stays open after row " << row;
    Stage::settle();
}

/** Picks an item of a combo box with the mouse: opens its menu, clicks it. */
inline void pick (Stage& stage, juce::ComboBox& box, const juce::String& text)
{
    const int row = rowOf (*box.getRootMenu(), text);
    ASSERT_GE (row, 0) << text;
    stage.click (box);
    clickRow (stage, row);
}

/** A processor on simulated MIDI over an empty settings folder, with the
    skin installed. */
class ToolsTest : public ::testing::Test
{
public:
    /** Lets the processor's change messages arrive. */
    static void settle() { Stage::settle(); }

protected:
    void SetUp() override
    {
        // The tools draw their seeds from the process-wide generator: seeded
        // here and printed, so that a failing run can be repeated with
        // KELVANE_TOOLS_SEED.
        auto seed = juce::Time::currentTimeMillis();
        if (const char* text = std::getenv ("KELVANE_TOOLS_SEED"))
            seed = (juce::int64) std::strtoll (text, nullptr, 10);
        std::cout << "KELVANE_TOOLS_SEED=" << seed << "\n";
        juce::Random::getSystemRandom().setSeed (seed);

        zarn::folders::support().deleteRecursively();
        processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    }

    void TearDown() override
    {
        processor.reset();
        zarn::folders::support().deleteRecursively();
    }

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    std::unique_ptr<KelvaneAudioProcessor> processor;
};

} // namespace zarn::uitest
