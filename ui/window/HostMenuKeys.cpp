#include "ui/window/HostMenuKeys.h"

namespace zarn::host
{
namespace
{
std::function<bool (const juce::KeyPress&)>& menuBarOfProcess()
{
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

} // namespace zarn::host
