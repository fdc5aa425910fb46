/*
 * Reads saved state files, compares them with the running session, and puts the questions that
 * come before a load or a reset. A file first passes the checks in readStateFile;
 * askToLoadStateFile then has the processor decode it, and asks only when holdsState finds that
 * the session would be lost. Failures travel as notice text, with an empty string meaning success.
 * The dialog callbacks hold the editor through a SafePointer and fetch the processor from it when
 * they run. Nothing is kept here between calls.
 */
#include "ui/window/SavedStateFile.h"

#include "core/files/NumberText.h"
#include "state/PlatformWords.h"
#include "state/SessionStateCodec.h"
#include "ui/kit/PanelDialog.h"

namespace zarn::host
{
namespace
{
juce::String notLoaded (const juce::File& file, const juce::String& why)
{
    return "Not loaded: \"" + file.getFileName() + "\" " + why + ". Your session is unchanged.";
}
} // namespace

juce::File stateChooserStart (const juce::File& last, bool saving)
{
    // A path that is itself a folder counts as no last file, so a folder's own name is never
    // offered as the file to save.
    const bool lastFolderThere = last != juce::File() && last.getParentDirectory().isDirectory() && ! last.isDirectory();
    // Saving may reuse a name whose file is gone, loading may not: with a/b deleted but folder a
    // still there, saving starts at a/b and loading at a.
    if (lastFolderThere && (saving || last.existsAsFile()))
        return last;

    auto folder = lastFolderThere ? last.getParentDirectory() : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return saving ? folder.getChildFile (newStateFileName) : folder;
}

juce::String readStateFile (const juce::File& file, juce::MemoryBlock& data)
{
    // Emptied first, so that bytes from an earlier use never mix with this file's and the early
    // returns below leave the block empty.
    data.reset();
    if (! file.existsAsFile())
        return notLoaded (file, "could not be read");

    // Checked before reading, so an oversized file is never pulled into memory. A file of exactly
    // 64 MiB (67108864 bytes) still passes.
    const auto size = file.getSize();
    if (size > maxStateFileBytes)
        return notLoaded (file, "is larger than any saved state can be (" + zarn::text::sizeText (size) + "; the limit is " + zarn::text::sizeText (maxStateFileBytes) + ")");
    if (size == 0)
        return notLoaded (file, "is empty");

    // The size is tested again on the bytes read, because the file can grow after the first check.
    // The limit also keeps the callers' casts of the size to int in range.
    if (! file.loadFileAsData (data) || data.getSize() > (size_t) maxStateFileBytes)
        return notLoaded (file, "could not be read");
    return {};
}

juce::String loadStateFile (KelvaneAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    if (const auto notice = readStateFile (file, data); notice.isNotEmpty())
        return notice;

    // The processor's own refusal is wrapped in the same sentence as a read failure, so callers
    // show either one alike.
    const auto problem = processor.loadSavedState (data.getData(), (int) data.getSize());
    return problem.isEmpty() ? juce::String() : notLoaded (file, problem.reason);
}

juce::MemoryBlock stateOf (KelvaneAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Compares decoded sessions, not raw bytes, so two saves that differ only in how they are written
// still match. An empty or undecodable state gives false, which leads askToLoadStateFile to ask
// rather than load at once.
bool holdsState (KelvaneAudioProcessor& processor, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return false;

    const auto now = stateOf (processor);
    auto ours = processor.readSavedState (now.getData(), (int) now.getSize());
    auto theirs = processor.readSavedState (state.getData(), (int) state.getSize());
    if (! ours.state.has_value() || ! theirs.state.has_value())
        return false;

    // Playing or stopped is no work of the session's.
    theirs.state->patternStopped = ours.state->patternStopped;
    return zarn::SessionStateCodec::toValueTree (*ours.state).isEquivalentTo (zarn::SessionStateCodec::toValueTree (*theirs.state));
}

PanelDialog* askToLoadStateFile (juce::AudioProcessorEditor& editor,
                                 const juce::File& file,
                                 const juce::MemoryBlock& onDisk,
                                 std::function<void (const juce::MemoryBlock&)> loaded)
{
    auto* processor = dynamic_cast<KelvaneAudioProcessor*> (editor.getAudioProcessor());
    if (processor == nullptr)
        return nullptr;

    juce::MemoryBlock data;
    auto notice = readStateFile (file, data);
    // Decoding here loads nothing; it lets a bad file be reported before the user is asked to give
    // up the session.
    if (notice.isEmpty())
        if (const auto read = processor->readSavedState (data.getData(), (int) data.getSize()); ! read.state.has_value())
            notice = notLoaded (file, read.reason);
    if (notice.isNotEmpty())
        return PanelDialog::show (&editor, stateNotLoadedTitle, notice, { "OK" }, {});

    // Holds its own copy of the bytes, so a late answer loads exactly what was checked above, even
    // if the file has since changed or been deleted. The processor is a parameter because the
    // caller must find it again once the answer comes.
    const auto load = [file, data, loaded, safe = juce::Component::SafePointer<juce::AudioProcessorEditor> (&editor)] (KelvaneAudioProcessor& p) -> juce::String
    {
        const auto problem = p.loadSavedState (data.getData(), (int) data.getSize());
        if (! problem.isEmpty())
            return notLoaded (file, problem.reason);
        // Told once the window has caught up with the loaded session (it
        // settles what it derives, such as the octaves notes are heard in).
        juce::MessageManager::callAsync ([loaded, safe]
                                         {
                                             // By the time this runs the window may have closed,
                                             // and the caller may have passed no function to tell.
                                             if (safe == nullptr || loaded == nullptr)
                                                 return;
                                             // Passes on the session's state as it is now, not the
                                             // file's bytes, so that what the window settled after
                                             // the load is included.
                                             if (auto* q = dynamic_cast<KelvaneAudioProcessor*> (safe->getAudioProcessor()))
                                                 loaded (stateOf (*q)); });
        return {};
    };

    // Nothing to lose: the session is the file's, or is kept in a file.
    if (holdsState (*processor, data) || holdsState (*processor, onDisk))
    {
        // A state that decoded can still be refused by the load itself, so the result is checked
        // here too.
        if (const auto problem = load (*processor); problem.isNotEmpty())
            return PanelDialog::show (&editor, stateNotLoadedTitle, problem, { "OK" }, {});
        return nullptr;
    }

    return PanelDialog::show (&editor,
                              loadTitle,
                              "\"" + file.getFileName() + "\""
                                  + zarn::words::forPlatform (" takes the place of this session: all 64 slots with their patterns, scales, locks and "
                                                              "mutes, the tool settings, the sound (synth, effects, pedalboard and filter model), and "
                                                              "the MIDI ports and mappings. The audio settings and the window stay.\n\nCmd+Z brings "
                                                              "this session back."),
                              { "Load", "Cancel" },
                              [safe = juce::Component::SafePointer<juce::AudioProcessorEditor> (&editor), load] (int answer)
                              {
                                  // The answer is the button's index: 0 is "Load", and anything
                                  // else leaves the session alone.
                                  if (answer != 0 || safe == nullptr)
                                      return;
                                  if (auto* p = dynamic_cast<KelvaneAudioProcessor*> (safe->getAudioProcessor()))
                                      if (const auto problem = load (*p); problem.isNotEmpty())
                                          PanelDialog::show (safe.getComponent(), stateNotLoadedTitle, problem, { "OK" }, {});
                              });
}

PanelDialog* askToResetToDefaultState (juce::AudioProcessorEditor& editor)
{
    return PanelDialog::show (&editor,
                              resetTitle,
                              zarn::words::forPlatform ("All 64 slots are emptied: every pattern goes, with its scale, locks and mutes. The scales "
                                                        "and the tool settings go back to your saved defaults (or the factory ones), and the sound "
                                                        "(synth, effects, pedalboard and filter model) to how a new Kelvane starts. The MIDI ports "
                                                        "and mappings, the audio settings and the window stay.\n\nCmd+Z brings it all back."),
                              { "Reset", "Cancel" },
                              [safe = juce::Component::SafePointer<juce::AudioProcessorEditor> (&editor)] (int answer)
                              {
                                  // Only index 0, "Reset", goes on, and only while the window
                                  // still exists.
                                  if (answer != 0 || safe == nullptr)
                                      return;
                                  if (auto* processor = dynamic_cast<KelvaneAudioProcessor*> (safe->getAudioProcessor()))
                                      processor->resetToDefaultState();
                              });
}

} // namespace zarn::host
