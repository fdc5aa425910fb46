#include "ui/window/SavedStateFile.h"

#include "core/files/NumberText.h"
#include "state/PlatformWords.h"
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
    const bool lastFolderThere = last != juce::File() && last.getParentDirectory().isDirectory() && ! last.isDirectory();
    if (lastFolderThere && (saving || last.existsAsFile()))
        return last;

    auto folder = lastFolderThere ? last.getParentDirectory() : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return saving ? folder.getChildFile (newStateFileName) : folder;
}

juce::String loadStateFile (KelvaneAudioProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        return notLoaded (file, "could not be read");

    const auto size = file.getSize();
    if (size > maxStateFileBytes)
        return notLoaded (file, "is larger than any saved state can be (" + zarn::text::sizeText (size) + "; the limit is " + zarn::text::sizeText (maxStateFileBytes) + ")");
    if (size == 0)
        return notLoaded (file, "is empty");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() > (size_t) maxStateFileBytes)
        return notLoaded (file, "could not be read");

    const auto problem = processor.loadSavedState (data.getData(), (int) data.getSize());
    return problem.isEmpty() ? juce::String() : notLoaded (file, problem.reason);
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
                                  if (answer != 0 || safe == nullptr)
                                      return;
                                  if (auto* processor = dynamic_cast<KelvaneAudioProcessor*> (safe->getAudioProcessor()))
                                      processor->resetToDefaultState();
                              });
}

} // namespace zarn::host
