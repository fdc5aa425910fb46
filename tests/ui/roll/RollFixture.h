#pragma once

// What the piano roll's UI tests share: a processor on simulated MIDI devices
// over a clean settings folder, and its main window with the real pattern
// page, whose roll the tests drive. The page feeds the roll after every
// change message; the keys the roll leaves alone travel on to the window,
// which a key listener notes before the window acts on them. Points are
// named by step and row, so a test reads like the gesture it makes.

#include "harness/Stage.h"

#include "core/PatternText.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/roll/PianoRoll.h"
#include "ui/window/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::rolltest
{
using zarn::uitest::Stage;

/** The keys held with a click or a key. */
inline constexpr auto alt = juce::ModifierKeys::altModifier;
inline constexpr auto shift = juce::ModifierKeys::shiftModifier;
inline constexpr auto cmd = juce::ModifierKeys::commandModifier;

/** The main window of the processor, with the roll of its pattern page at
    hand, and the keys that reach the window. */
class RollPage final : public juce::Component,
                       private juce::KeyListener
{
public:
    explicit RollPage (KelvaneAudioProcessor& p) : window (p), roll (window.patternEditor.pianoRoll)
    {
        addAndMakeVisible (window);
        window.addKeyListener (this);
        setSize (window.getWidth(), window.getHeight());
    }

    ~RollPage() override { window.removeKeyListener (this); }

    void resized() override { window.setBounds (getLocalBounds()); }

    KelvaneAudioProcessorEditor window;
    PianoRoll& roll;
    juce::StringArray passedKeys;

private:
    /** Notes a key that reached the window and lets the window have it. */
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        passedKeys.add (key.getTextDescription());
        return false;
    }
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
    RollTest()
    {
        zarn::folders::support().deleteRecursively();
        processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
        page = std::make_unique<RollPage> (*processor);
    }

    ~RollTest() override
    {
        page.reset();
        processor.reset();
        zarn::folders::support().deleteRecursively();
    }

    PianoRoll& roll() { return page->roll; }

    /** The width of a step's column, in pixels. */
    float columnWidth() { return roll().columnWidth(); }

    /** Lets the change messages arrive (the page refreshes the roll). */
    static void settle() { Stage::settle(); }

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
                         return found != nullptr; });
    return found;
}

/** Clicks entry `index` of an open menu (entries counted as in describe)
    and waits until the menu has gone. */
inline void chooseEntry (Stage& stage, juce::Component& menu, int index)
{
    auto* item = menu.getChildComponent (index);
    ASSERT_NE (item, nullptr);
    stage.click (*item);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    Stage::settle();
}

} // namespace kelvane::rolltest
