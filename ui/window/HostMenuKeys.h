#pragma once

// Command shortcuts that the main window does not use itself go on to the
// application's menu bar, so that, while the main window has the keyboard
// focus, Ctrl+Q still quits the application. The main window keeps one
// MenuBarKeys registered on its parent component.
//
// There is no system menu bar here: the application registers its menu's
// shortcuts with setMenuBar when it starts; a plug-in registers none and the
// keys stay with its host.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarn::host
{
class MenuBarKeys final : public juce::KeyListener
{
public:
    /** Keys with the command modifier (Ctrl) go to the menu bar; answers
        whether it ran a command. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    /** The process's menu bar: runs the command of a key and answers whether
        it had one. An empty function removes it. */
    static void setMenuBar (std::function<bool (const juce::KeyPress&)> menuBar);
};

} // namespace zarn::host
