#pragma once

// The question before a save writes over a file. The program's file choosers
// ask nothing themselves (the framework's chooser would put its own question
// at the screen's corner, apart from the window): once a save knows the file
// it writes, it asks here, in the window, as every other question is asked.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarn::ui
{
/** Runs write at once when no file is at target; otherwise asks near (a
    PanelDialog with the keys "Replace" and "Cancel"; Escape cancels) and
    runs write only on "Replace". A folder at target is no file to replace:
    write runs and reports what it finds. */
void askBeforeReplacing (juce::Component* near,
                         const juce::File& target,
                         const juce::String& title,
                         const juce::String& message,
                         std::function<void()> write);

/** The question's words for a file chosen in a save chooser: "Replace
    <name>?", and that a file of that name is already in its folder; when the
    save added its extension to the name chosen, it says so. */
juce::String replaceTitle (const juce::File& target);
juce::String replaceMessage (const juce::File& chosen, const juce::File& target);

} // namespace zarn::ui
