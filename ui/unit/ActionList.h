#pragma once

// The bank and pattern flyouts of the unit strip: a title, an optional
// warning line and a list of actions in sections, each action a key with its
// help beside it. A click on a key closes the call-out box the list sits in
// and runs the action afterwards from the message queue, so an action may
// open a dialog or a file chooser, or delete the strip's flyout, safely.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** One entry of a flyout. An empty label marks a section header, whose text
    is `help`. */
struct Action
{
    juce::String label; ///< the key text
    juce::String help; ///< beside the key; a header's text
    bool enabled = true; ///< whether the key can be clicked
    std::function<void()> run; ///< empty for a header
};

class ActionList final : public juce::Component
{
public:
    static constexpr int width = 460;

    /** Builds the list and sizes it: 460 wide, 34 + 38 per action + 32 per
        header high, 20 more with the note shown (note not empty and
        showNote). */
    ActionList (const juce::String& title, std::vector<Action> actions, const juce::String& note, bool showNote);

    void resized() override;
    void paint (juce::Graphics&) override;

    std::vector<int> separatorYs; ///< the section lines, from the last layout
    std::vector<Action> actions;
    juce::Label title;
    juce::Label note;
    juce::OwnedArray<juce::TextButton> keys; ///< one per entry; null for a header
    juce::OwnedArray<juce::Label> helps; ///< one per entry

private:
    void clicked (std::size_t index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionList)
};
