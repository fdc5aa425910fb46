#pragma once

// Finding what a component opened on the test display: the popup menus on
// screen, the rows and items of a menu as built, the dialogs on a component,
// a file chooser, and any component of a kind below another. Message thread
// only.

#include "ui/kit/PanelDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zarn::uitest
{
/** A popup menu takes a click (its item chosen at the release) only once
    this long has passed since it opened: the framework's rule against a
    release of the click that opened it. */
inline constexpr juce::uint32 menuDeafMs = 250;

/** Notes when the harness first saw a popup menu on screen (the framework's
    millisecond counter): a menu opens before it is first seen. */
void noteMenu (juce::Component& menu);

/** When the harness first saw this menu; now when it had not. */
juce::uint32 menuFirstSeen (juce::Component& menu);

/** The popup menus on screen, oldest first. */
inline std::vector<juce::Component*> menuWindows()
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
        {
            noteMenu (*c);
            menus.push_back (c);
        }
    return menus;
}

/** Where an item stands among a menu's rows (headings and separators count
    as rows); -1 when no item has that text. */
inline int rowOf (const juce::PopupMenu& menu, const juce::String& text)
{
    int row = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++row)
        if (it.getItem().text == text)
            return row;
    return -1;
}

/** The item with this text; null when there is none. */
inline const juce::PopupMenu::Item* itemOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** The submenu of the item with this text. */
inline const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = itemOf (menu, text);
    return item != nullptr ? item->subMenu.get() : nullptr;
}

/** The PanelDialogs open on c, oldest first. */
inline std::vector<PanelDialog*> dialogsOn (juce::Component& c)
{
    std::vector<PanelDialog*> dialogs;
    for (auto* child : c.getChildren())
        if (auto* d = dynamic_cast<PanelDialog*> (child))
            dialogs.push_back (d);
    return dialogs;
}

/** The file chooser showing on the desktop; null when none is. */
inline juce::FileChooserDialogBox* chooserOnScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isShowing())
            return box;
    return nullptr;
}

/** The first component of this kind below root (depth first) that fits;
    null when there is none. */
template <typename Wanted>
Wanted* findIn (
    juce::Component& root,
    const std::function<bool (Wanted&)>& fits = [] (Wanted&)
    { return true; })
{
    for (auto* child : root.getChildren())
    {
        if (auto* w = dynamic_cast<Wanted*> (child); w != nullptr && fits (*w))
            return w;
        if (auto* deeper = findIn<Wanted> (*child, fits))
            return deeper;
    }
    return nullptr;
}

} // namespace zarn::uitest
