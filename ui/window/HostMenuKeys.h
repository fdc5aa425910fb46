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

/** Keeps a MenuBarKeys on every top-level window of the process: the main
    window itself (which has the keys when no component in it has the focus:
    right after start, after clicks only on keys that take no focus, after
    another window closed) and every window opened later (file choosers,
    alerts), which are no children of the main window. It looks again each
    time the keyboard focus moves. The application holds one while its menu
    bar is set. */
class MenuBarKeysOnEveryWindow final : private juce::FocusChangeListener
{
public:
    MenuBarKeysOnEveryWindow();
    ~MenuBarKeysOnEveryWindow() override;

    /** Adds the keys to every top-level window that lacks them. */
    void coverWindows();

private:
    void globalFocusChanged (juce::Component*) override { coverWindows(); }

    MenuBarKeys keys;
    juce::Array<juce::Component::SafePointer<juce::Component>> covered;
};

} // namespace zarn::host
