#pragma once

// The standalone window's settings file ("Standalone.settings") as the
// framework's window and plug-in holder read it: they take the window position
// and the input muting with the framework's lenient number reader, the saved
// session's size with the same, and parse the audio setup with its own XML
// parser. Before they see the file, the application makes those values
// safe here. The window's size, which the framework does not keep, the
// application keeps beside its position ("windowWidth", "windowHeight": the
// whole window, title bar and frame included). Also the content of the
// application's audio settings dialog.
//
// Message thread only.

#include <juce_audio_utils/juce_audio_utils.h>

#include <optional>

namespace zarn::host
{
/** Removes a "windowX" or "windowY" that is not a whole number the
    framework reads as written (the window then opens centred), a
    "windowWidth" or "windowHeight" that is not one (the window then opens
    at its starting size), a
    "shouldMuteInput" that is not one either (the input is then muted), and an "audioSetup" that the program's XML reader
    refuses or that is not a <DEVICESETUP> element (the default device is
    then opened); an audio setup that reads is stored again as the program
    writes it, an empty one (no device was open) stays. Removes a
    "filterState" whose declared size its text cannot hold. Returns a line
    for each value removed. */
juce::StringArray prepareStandaloneSettings (juce::PropertySet& settings);

/** Where the window opens at the size it was closed at. `placed` is where
    the framework put it at its starting size (at its kept position, or
    centred), `workArea` the work area of the display that shows it. The kept
    size replaces the starting one, cut to the work area; a window that was
    centred stays centred, one at a kept position keeps its top left corner
    but is pulled back within the work area. Nothing without a kept size. */
std::optional<juce::Rectangle<int>> keptWindowBounds (const juce::PropertySet& settings, juce::Rectangle<int> placed, juce::Rectangle<int> workArea);

/** Keeps the window's size for the next start. */
void keepWindowSize (juce::PropertySet& settings, juce::Rectangle<int> window);

/** The audio settings: the framework's device selector (outputs only; the
    program opens its MIDI ports itself), under a line that says so when no
    audio device is open. */
class AudioSettingsPanel final : public juce::Component,
                                 private juce::ChangeListener
{
public:
    AudioSettingsPanel (juce::AudioDeviceManager& devices, int maxOutputChannels);
    ~AudioSettingsPanel() override;

    /** What the note says while no audio device is open. */
    static juce::String noDeviceText();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label note;
    juce::AudioDeviceSelectorComponent selector;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateNote();

    juce::AudioDeviceManager& deviceManager;
};

} // namespace zarn::host
