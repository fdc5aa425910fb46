#pragma once

// What the piano roll's UI tests share: a processor on simulated MIDI devices
// over a clean settings folder, and a stand-in for the pattern page that owns
// the roll, feeds it after every change message as the page does, and keeps
// the keys the roll passes on. Points are named by step and row, so a test
// reads like the gesture it makes.

#include "harness/Stage.h"

#include "core/PatternText.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/roll/PianoRoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::rolltest
{
using zarn::uitest::Stage;

/** The pattern page's part for the roll, alone: refresh on every change,
    the fold key's hook, and the window's share of the keys. */
class RollPage final : public juce::Component,
                       private juce::ChangeListener
{
public:
    explicit RollPage (KelvaneAudioProcessor& p) : processor (p), roll (p)
    {
        addAndMakeVisible (roll);
        roll.onFoldClicked = [this]
        {
            auto settings = processor.getEditorSettings();
            settings.foldScale = ! settings.foldScale;
            processor.setEditorSettings (settings);
        };
        processor.addChangeListener (this);
        refresh();
    }

    ~RollPage() override { processor.removeChangeListener (this); }

    /** What the page's refresh does for the roll. */
    void refresh()
    {
        const auto settings = processor.getEditorSettings();
        const auto p = processor.getPattern();
        const auto extras = processor.currentExtras();

        const zarn::domain::Scale scale { settings.scaleRoot, settings.scaleMask };
        if (scale != roll.scale || settings.foldScale != roll.fold)
        {
            roll.scale = scale;
            roll.fold = settings.foldScale;
            roll.foldKey.setToggleState (roll.fold, juce::dontSendNotification);
            roll.rebuildRows();
            roll.countHidden();
            roll.repaint();
        }
        roll.fitNotes = settings.fitNotes;
        if (roll.dragMode == PianoRoll::DragMode::none && extras.octaves != roll.stepOctaves)
        {
            roll.stepOctaves = extras.octaves;
            roll.countHidden();
            roll.repaint();
        }
        if (p != roll.pattern)
        {
            roll.pattern = p;
            roll.spans = zarn::domain::noteSpans (p);
            roll.pruneSelection();
            roll.countHidden();
            roll.repaint();
        }
        if (extras.locks != roll.locks || extras.mutes != roll.mutes.to_ulong())
        {
            roll.locks = extras.locks;
            roll.mutes = extras.mutes;
            roll.repaint();
        }
    }

    void resized() override { roll.setBounds (getLocalBounds()); }

    /** Keys the roll left alone reach the window. */
    bool keyPressed (const juce::KeyPress& key) override
    {
        passedKeys.add (key.getTextDescription());
        return true;
    }

    KelvaneAudioProcessor& processor;
    PianoRoll roll;
    juce::StringArray passedKeys;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
};

/** One line per entry of a popup menu: "# header", "---", or
    "id text", with " [off]" for a disabled item, " [ticked]" for a ticked
    one and " >" for a submenu. */
inline std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back ("---");
        else if (item.isSectionHeader)
            lines.push_back ("# " + item.text.toStdString());
        else
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isEnabled ? "" : " [off]")
                             + (item.isTicked ? " [ticked]" : "") + (item.subMenu != nullptr ? " >" : ""));
    }
    return lines;
}

class RollTest : public ::testing::Test
{
protected:
    static constexpr int columnWidth = 44;
    static constexpr int width = 80 + 16 * columnWidth;
    static constexpr int height = 26 + 13 * 22;

    RollTest()
    {
        zarn::folders::support().deleteRecursively();
        processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
        page = std::make_unique<RollPage> (*processor);
        page->setSize (width, height);
    }

    ~RollTest() override
    {
        page.reset();
        processor.reset();
        zarn::folders::support().deleteRecursively();
    }

    PianoRoll& roll() { return page->roll; }

    /** Lets the change messages arrive (the page refreshes the roll). */
    static void settle() { Stage::runFor (40); }

    /** Puts a pattern into the current slot without an undo step. */
    void load (const zarn::domain::Pattern& p)
    {
        processor->setPatternLive (p);
        settle();
    }

    /** The scale in force and the roll's switches, before a pattern is
        loaded (a new scale may fit the notes). */
    void setScale (int root, int mask, bool fold = false, bool fitNotes = true, bool byDegree = false)
    {
        auto s = processor->getEditorSettings();
        s.scaleRoot = root;
        s.scaleMask = (std::uint16_t) mask;
        s.foldScale = fold;
        s.fitNotes = fitNotes;
        s.byDegree = byDegree;
        processor->setEditorSettings (s);
        settle();
    }

    /** A point in a step's column on a row (semitones above the root);
        `along` is how far into the column (0-1). */
    juce::Point<float> cell (int step, int row, float along = 0.3f)
    {
        const auto& rows = roll().rows;
        const auto index = (int) std::distance (rows.begin(), std::find (rows.begin(), rows.end(), row));
        return { roll().columnX (step) + along * roll().columnWidth(), roll().rowTop (index) + roll().rowHeight() / 2.0f };
    }

    /** A point in the band of step numbers above a step. */
    juce::Point<float> headerOf (int step)
    {
        return { roll().columnX (step) + roll().columnWidth() / 2.0f, roll().bannerHeight() + 13.0f };
    }

    /** A point on a row's key in the key column. */
    juce::Point<float> keyOf (int row) { return { 30.0f, cell (0, row).y }; }

    std::string slot() { return kelvane::test::textOf (processor->getPattern()); }

    juce::String label() { return processor->undoDescription(); }

    /** Undoes the newest step and tells what the slot then holds. */
    std::string afterUndo()
    {
        processor->undo();
        settle();
        return slot();
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<RollPage> page;
};

/** The popup menu that is open now, once it shows; null when none opens. */
inline juce::Component* openMenu()
{
    juce::Component* found = nullptr;
    Stage::runUntil ([&found]
                     {
                         auto* modal = juce::Component::getCurrentlyModalComponent();
                         found = modal != nullptr && modal->getName() == "menu" && modal->isShowing() ? modal : nullptr;
                         return found != nullptr; },
                     2000);
    return found;
}

/** Clicks entry `index` of an open menu (entries counted as in describe)
    and waits until the menu has gone. */
inline void chooseEntry (Stage& stage, juce::Component& menu, int index)
{
    // A menu ignores a release within its first 250 ms.
    Stage::runFor (300);
    auto* item = menu.getChildComponent (index);
    ASSERT_NE (item, nullptr);
    stage.moveTo (*item, item->getLocalBounds().toFloat().getCentre());
    Stage::runFor (120);
    stage.press();
    stage.release();
    Stage::runUntil ([]
                     { return juce::Component::getCurrentlyModalComponent() == nullptr; },
                     2000);
    Stage::runFor (40);
}

} // namespace kelvane::rolltest
