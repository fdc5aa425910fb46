#pragma once

// The program's texts were first written naming the keys and programs of
// another platform. Every user-facing text that names a key or a
// system program goes through here, so the words match the platform it runs
// on: Ctrl for Cmd, Alt for Option, the file manager for the Finder, the trash
// for the bin, this computer for this Mac; where a text says what to do on a
// Mac and on Windows, what to do here. Most Linux window managers take Alt
// with the mouse to move the window (GNOME and others Super), so the click or
// drag never arrives: where a text names a gesture with Alt, it names the
// right-click way that does the same as well.

#include <juce_core/juce_core.h>

namespace zarn::words
{
/** The text with the platform's own key and program names. Only whole words
    are replaced ("Cmd+Z" becomes "Ctrl+Z", "binary" stays), and keys named
    for both platforms side by side are named once ("Hold Alt (Option)"
    becomes "Hold Alt"), directions for a Mac and for Windows become
    this platform's, and a gesture with Alt comes with its right-click
    way. */
[[nodiscard]] juce::String forPlatform (const juce::String& text);

} // namespace zarn::words
