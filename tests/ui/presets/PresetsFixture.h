#pragma once

// What the preset and MIDI-mapping tests share: the main window of a
// processor on simulated MIDI devices (WindowFixture.h), over empty preset,
// MIDI map and trash folders, and helpers to answer its dialogs and popup
// menus with real clicks.

#include "state/MidiMap.h"
#include "state/Trash.h"
#include "window/WindowFixture.h"

#include <algorithm>

namespace zarn::uitest
{
/** A MIDI map holding these bindings. */
inline zarn::MidiMap mapOf (std::vector<zarn::MidiBinding> bindings)
{
    zarn::MidiMap m;
    m.bindings = std::move (bindings);
    return m;
}

class PresetsWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        clearFolders();
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        clearFolders();
    }

    static juce::File kelvaneDocuments()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane");
    }

    static void clearFolders()
    {
        kelvaneDocuments().deleteRecursively();
        zarn::trash::folder().deleteRecursively();
    }

    /** The newest dialog over the window, or null. */
    PanelDialog* dialog() const
    {
        const auto open = dialogsOn (*window);
        return open.empty() ? nullptr : open.back();
    }

    /** Waits for a dialog titled title and returns it (null when none
        comes). */
    PanelDialog* waitForDialog (const juce::String& title) const
    {
        Stage::runUntil ([&]
                         { return dialog() != nullptr && dialog()->title == title; });
        auto* d = dialog();
        return d != nullptr && d->title == title ? d : nullptr;
    }

    static juce::StringArray keyTexts (PanelDialog& d)
    {
        juce::StringArray texts;
        for (auto* key : d.keys)
            texts.add (key->getButtonText());
        return texts;
    }

    /** Clicks the dialog's key with this text and lets the answer arrive. */
    void answer (PanelDialog& d, const juce::String& keyText)
    {
        for (auto* key : d.keys)
            if (key->getButtonText() == keyText)
            {
                juce::Component::SafePointer<PanelDialog> safe (&d);
                const auto title = d.title;
                stage->click (*key);
                EXPECT_TRUE (Stage::runUntil ([&safe]
                                              { return safe == nullptr; }))
                    << title;
                return;
            }
        ADD_FAILURE() << "no key " << keyText << " in " << d.title;
    }

    /** Clicks the row of item text in the newest popup menu on screen, whose
        contents are menu. */
    void clickMenuItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return ! menuWindows().empty(); }))
            << "no menu for " << text;
        const auto row = rowOf (menu, text);
        ASSERT_GE (row, 0) << text;
        stage->click (*menuWindows().back()->getChildComponent (row));
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }))
            << "the menu stays open after " << text;
        // The choice runs from a message the closing menu posts.
        Stage::settle();
    }

    /** The items of a menu's top level, as text: "[header]", "-" for a
        separator, ">name" for a submenu, "name" for an item; "*" after a
        ticked entry and "~" after a disabled one. */
    static juce::StringArray outline (const juce::PopupMenu& menu)
    {
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            juce::String line;
            if (item.isSeparator)
                line = "-";
            else if (item.isSectionHeader)
                line = "[" + item.text + "]";
            else
                line = (item.subMenu != nullptr ? ">" : "") + item.text;
            if (item.isTicked)
                line << "*";
            if (! item.isEnabled && ! item.isSeparator && ! item.isSectionHeader)
                line << "~";
            lines.add (line);
        }
        return lines;
    }

    /** The id of the item with this text, searched in submenus too; 0 when
        there is none. */
    static int idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu == nullptr)
                return it.getItem().itemID;
        return 0;
    }

    /** A strip of test controls at the bottom of the window, under the
        learn layer as a page's own controls lie. The tools panel that lies
        there is hidden meanwhile, so that only the bench's targets are found. */
    juce::Component& addBench()
    {
        window->patternEditor.toolsPanel.setVisible (false);
        bench.setBounds (20, 790, 600, 100);
        window->addChildComponent (bench, window->getIndexOfChildComponent (&window->learnCatcher));
        bench.setVisible (true);
        return bench;
    }

    void removeBench()
    {
        window->patternEditor.toolsPanel.setVisible (true);
        if (auto* parent = bench.getParentComponent())
            parent->removeChildComponent (&bench);
    }

    static void setTarget (juce::Component& c, const juce::String& target, const juce::String& name)
    {
        c.getProperties().set ("midiTarget", target);
        c.getProperties().set ("midiName", name);
    }

    juce::Component bench;

    /** A parameter's plain value. */
    float plain (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    /** Every parameter's normalised value, in the tree's order. */
    std::vector<float> allValues() const
    {
        std::vector<float> values;
        for (auto* p : processor->getParameters())
            values.push_back (p->getValue());
        return values;
    }
};

} // namespace zarn::uitest
