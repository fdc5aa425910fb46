/*
 * Passes command key presses to one process-wide function and puts the listener that does so on
 * the desktop windows. The listeners share that function, so setMenuBar also takes effect on
 * windows already covered. Windows are covered at construction and on each focus change, and
 * released in the destructor.
 */
#include "ui/window/HostMenuKeys.h"

#include <algorithm>

namespace zarn::host
{
namespace
{
std::function<bool (const juce::KeyPress&)>& menuBarOfProcess()
{
    // Made on first use, so it does not depend on the order in which other files' statics are
    // initialised.
    static std::function<bool (const juce::KeyPress&)> menuBar;
    return menuBar;
}
} // namespace

bool MenuBarKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.getModifiers().isCommandDown())
        return false;

    // A copy: a command may quit and replace the menu bar while it runs.
    const auto menuBar = menuBarOfProcess();
    return menuBar && menuBar (key);
}

void MenuBarKeys::setMenuBar (std::function<bool (const juce::KeyPress&)> menuBar)
{
    menuBarOfProcess() = std::move (menuBar);
}

MenuBarKeysOnEveryWindow::MenuBarKeysOnEveryWindow()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    coverWindows();
}

MenuBarKeysOnEveryWindow::~MenuBarKeysOnEveryWindow()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    for (auto& window : covered)
        if (auto* w = window.getComponent())
            w->removeKeyListener (&keys);
}

void MenuBarKeysOnEveryWindow::coverWindows()
{
    // Dropping deleted windows first keeps the list from growing with every closed dialog.
    covered.removeIf ([] (const auto& window)
                      { return window.getComponent() == nullptr; });

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        const bool known = std::any_of (covered.begin(), covered.end(), [window] (const auto& c)
                                        { return c.getComponent() == window; });
        if (window == nullptr || known)
            continue;
        // A window's own listener sees the keys that nothing inside it used.
        window->addKeyListener (&keys);
        covered.add (window);
    }
}

} // namespace zarn::host
