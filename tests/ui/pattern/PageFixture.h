#pragma once

// What the pattern page tests share: a processor on simulated MIDI devices
// over an empty settings folder, the skin, the page at the size the main
// window gives it, and helpers that find what the page opened (dialogs,
// popup menus) so a test can answer them with real clicks.

#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/Pump.h"
#include "support/SimulatedMidi.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/pattern/PatternEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarn::uitest
{
/** Records every area a component asks to repaint (through the cached
    image hook every repaint passes), and draws the component as usual. The
    component owns it: `watch` installs one and returns it. */
class RepaintSpy final : public juce::CachedComponentImage
{
public:
    static RepaintSpy& watch (juce::Component& c)
    {
        auto* spy = new RepaintSpy (c);
        c.setCachedComponentImage (spy);
        return *spy;
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.push_back (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;

private:
    explicit RepaintSpy (juce::Component& c) : component (c) {}
};

class PatternPageTest : public ::testing::Test
{
protected:
    void SetUp() override { zarn::folders::support().deleteRecursively(); }
    void TearDown() override { zarn::folders::support().deleteRecursively(); }

    /** A processor as the application has it (no wrapper), or as a host's
        plug-in when `wrapper` names one. */
    std::unique_ptr<KelvaneAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto p = std::make_unique<KelvaneAudioProcessor> (wrapper == juce::AudioProcessor::wrapperType_Undefined
                                                                  || wrapper == juce::AudioProcessor::wrapperType_Standalone
                                                              ? KelvaneAudioProcessor::Deliverable::application
                                                              : KelvaneAudioProcessor::Deliverable::plugin,
                                                          midi);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    }

    /** The page at its place in a main window of the starting size. */
    static void placePage (PatternEditor& page) { page.setSize (1096, 722); }

    /** The dialog open over `host`, the newest first; null when none. */
    static PanelDialog* openDialog (juce::Component& host)
    {
        for (int i = host.getNumChildComponents(); --i >= 0;)
            if (auto* d = dynamic_cast<PanelDialog*> (host.getChildComponent (i)))
                return d;
        return nullptr;
    }

    /** The keys of a dialog, left to right. */
    static std::vector<juce::TextButton*> keysOf (PanelDialog& d)
    {
        std::vector<juce::TextButton*> keys;
        for (auto* c : d.getChildren())
            if (auto* key = dynamic_cast<juce::TextButton*> (c))
                keys.push_back (key);
        std::sort (keys.begin(), keys.end(), [] (auto* a, auto* b)
                   { return a->getX() < b->getX(); });
        return keys;
    }

    static juce::StringArray keyTexts (PanelDialog& d)
    {
        juce::StringArray texts;
        for (auto* key : keysOf (d))
            texts.add (key->getButtonText());
        return texts;
    }

    /** The items of the newest open popup menu window, in menu order
        (headers and separators included). */
    static std::vector<juce::Component*> openMenuItems()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            if (c != nullptr && c->getName() == "menu" && c->isShowing())
            {
                std::vector<juce::Component*> items;
                for (auto* child : c->getChildren())
                    items.push_back (child);
                return items;
            }
        }
        return {};
    }

    static bool menuOpen() { return ! openMenuItems().empty(); }

    /** Every item of a menu and its submenus, depth first. */
    static std::vector<juce::PopupMenu::Item> flatten (const juce::PopupMenu& menu)
    {
        std::vector<juce::PopupMenu::Item> out;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            out.push_back (it.getItem());
        return out;
    }

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
};

/** A pattern page test with the page placed on a fresh processor as the
    application has it. */
class OpenPageTest : public PatternPageTest
{
protected:
    void SetUp() override
    {
        PatternPageTest::SetUp();
        processor = makeProcessor();
        page = std::make_unique<PatternEditor> (*processor);
        placePage (*page);
    }

    void TearDown() override
    {
        page.reset();
        processor.reset();
        PatternPageTest::TearDown();
    }

    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<PatternEditor> page;
};

} // namespace zarn::uitest
