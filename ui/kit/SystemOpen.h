#pragma once

// Opens a file or a URL (a web page, a "mailto:" address) with the desktop's
// default handler: xdg-open, started with an argument list, never through a
// shell, so nothing in the text can run as a command.
//
// Any thread but the audio thread; returns at once.

#include <juce_core/juce_core.h>

namespace zarn::ui
{
/** Starts the default handler for target; false when it could not be
    started. */
bool openWithSystem (const juce::String& target);

} // namespace zarn::ui
