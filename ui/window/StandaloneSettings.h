#pragma once

// The standalone window's settings file ("Standalone.settings") as the
// framework's window and plug-in holder read it: they take the window position
// and the input muting with the framework's lenient number reader, the saved
// session's size with the same, and parse the audio setup with its own XML
// parser. Before they see the file, the application makes those values
// safe here. Also the content of the application's audio settings dialog.
//
// Message thread only.

#include <juce_audio_utils/juce_audio_utils.h>

namespace zarn::host
{
/** Removes a "windowX" or "windowY" that is not a whole number the
    framework reads as written (the window then opens centred), a
    "shouldMuteInput" that is not one either (the input is then muted), and an "audioSetup" that the program's XML reader
    refuses or that is not a <DEVICESETUP> element (the default device is
    then opened); an audio setup that reads is stored again as the program
    writes it, an empty one (no device was open) stays. Removes a
    "filterState" whose declared size its text cannot hold. Returns a line
    for each value removed. */
juce::StringArray prepareStandaloneSettings (juce::PropertySet& settings);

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
