#pragma once

// Opens a file, a folder or a URL (a web page, a "mailto:" address) with the
// desktop's default handler: xdg-open, started with an argument list, never
// through a shell, so nothing in the text can run as a command.
//
// When it cannot (xdg-open is not installed, or it reports that it found no
// way to open the target), the main window the caller belongs to says what
// could not be opened and where it is, so the user can go there by hand.
//
// Message thread; returns at once. xdg-open's answer comes later, and the
// notice then only when the caller's window still exists.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarn::ui
{
/** Starts the default handler for `target`. `what` names it for the user
    ("the presets folder", "the manual"); `near` is a component of the window
    that tells when it cannot be opened (null: nothing is told). When
    `instead` is given, it runs in place of the notice (another place to
    open the same thing), while `near` still exists. */
void openWithSystem (const juce::String& target, juce::Component* near, const juce::String& what, std::function<void()> instead = {});

/** What the window says when `target` could not be opened, `why` being the
    reason in words that follow "Kelvane could not open <what>: ". */
[[nodiscard]] juce::String notOpenedMessage (const juce::String& target, const juce::String& what, const juce::String& why);

/** The title of that notice. */
inline constexpr const char* notOpenedTitle = "Not opened";

} // namespace zarn::ui
