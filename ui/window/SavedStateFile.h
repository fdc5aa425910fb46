#pragma once

// The application's "Save current state...", "Load a saved state..." and
// "Reset to default state": where their file choosers start, the loading
// itself (the file a user picks is read and handed to the processor; a file
// that holds no saved state Kelvane can read changes nothing at all, the
// session stays on screen and is what the application saves when it quits,
// and the user is told so), and the questions before a load and a reset. A
// load and a reset are each one action that one undo takes back whole.
//
// Message thread only.

#include "processor/PluginProcessor.h"

#include <functional>

class PanelDialog;

namespace zarn::host
{
/** Files larger than this hold no saved state: one of 64 full slots with
    every setting is a few hundred kilobytes. */
inline constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

/** The title of the notice loadStateFile gives. */
inline constexpr const char* stateNotLoadedTitle = "Saved state not loaded";

/** The name a new state file is offered under. */
inline constexpr const char* newStateFileName = "Kelvane state";

/** Where a state file chooser starts, given the state file chosen last
    (empty when none). Saving: that file when its folder is still there, else
    newStateFileName in the Documents folder, or in the home folder when there
    is no Documents folder: always a file's name in a folder that exists, never
    a folder's own name. Loading: that file when it is still there, else the
    folder itself. */
[[nodiscard]] juce::File stateChooserStart (const juce::File& last, bool saving);

/** Reads a state file's bytes into `data`. Returns the notice to show when
    it cannot be read as a saved state could be ("is empty", "could not be
    read", "is larger than any saved state can be"); empty when read. */
[[nodiscard]] juce::String readStateFile (const juce::File& file, juce::MemoryBlock& data);

/** Reads file and loads it with KelvaneAudioProcessor::loadSavedState.
    Returns the notice to show when it was not loaded, "Not loaded: "<file
    name>" <why>. Your session is unchanged.", where why is the processor's
    reason or "is empty", "could not be read", "is larger than any saved
    state can be (<size> bytes)"; empty when the state was loaded. */
[[nodiscard]] juce::String loadStateFile (KelvaneAudioProcessor& processor, const juce::File& file);

/** The title of the question before a load. */
inline constexpr const char* loadTitle = "Load a saved state?";

/** The processor's state as the application saves it. */
[[nodiscard]] juce::MemoryBlock stateOf (KelvaneAudioProcessor&);

/** Whether the session `processor` holds is the one the saved state `state`
    holds (the transport aside): a load of it would lose nothing. */
[[nodiscard]] bool holdsState (KelvaneAudioProcessor& processor, const juce::MemoryBlock& state);

/** "Load a saved state..." once `file` is chosen, over the main window
    `editor`. A file that holds no saved state is told and changes nothing.
    Where the session holds nothing the load would lose (it is the file's
    own session, or `onDisk`'s: the state last saved to or loaded from a file
    here), the file loads at once; otherwise a question comes first, naming
    what goes: "Load" loads, Escape and "Cancel" keep everything, and so does
    a window closed before the answer. The load is one action that one undo
    takes back whole (KelvaneAudioProcessor::loadSavedState); `loaded` is
    then told the state the session holds, once the window has caught up
    with it. Returns the question or notice shown; null when the file loaded
    at once. */
PanelDialog* askToLoadStateFile (juce::AudioProcessorEditor& editor,
                                 const juce::File& file,
                                 const juce::MemoryBlock& onDisk,
                                 std::function<void (const juce::MemoryBlock&)> loaded);

/** The title of the question before a reset. */
inline constexpr const char* resetTitle = "Reset to default state?";

/** "Reset to default state": asked first over the main window `editor`,
    naming what goes. "Reset" resets its processor
    (KelvaneAudioProcessor::resetToDefaultState: one action that one undo
    gives back); Escape and "Cancel" keep everything, and so does a window
    closed before the answer. Returns the question. */
PanelDialog* askToResetToDefaultState (juce::AudioProcessorEditor& editor);

} // namespace zarn::host
