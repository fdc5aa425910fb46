#pragma once

// Moving a file to the desktop's trash, in the freedesktop layout: the file
// goes into <trash>/files under a name not taken there, and <trash>/info
// gets a "<name>.trashinfo" that tells the file manager where it came from
// and when, so it can be put back. <trash> is $XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash; both folders are made when missing.
//
// Any thread but the audio thread.

#include <juce_core/juce_core.h>

namespace zarn::trash
{
/** The trash folder of the user ($XDG_DATA_HOME/Trash or
    ~/.local/share/Trash); not created here. */
[[nodiscard]] juce::File folder();

/** Moves file (or a folder) into the trash at trashFolder. False, with
    nothing moved, when the file does not exist or cannot be moved. */
bool moveToTrash (const juce::File& file, const juce::File& trashFolder = folder());

} // namespace zarn::trash
