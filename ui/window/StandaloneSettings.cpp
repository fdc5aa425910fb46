#include "ui/window/StandaloneSettings.h"

#include "core/files/XmlReader.h"
#include "ui/kit/Style.h"
#include "ui/window/WindowSettings.h"

namespace zarn::host
{
juce::StringArray prepareStandaloneSettings (juce::PropertySet& settings)
{
    juce::StringArray notes;

    for (const auto* key : { "windowX", "windowY" })
    {
        if (settings.containsKey (key) && ! zarn::ui::settings::readInt (settings, key).has_value())
        {
            notes.add (juce::String ("Standalone settings: \"") + key + "\" is not a whole number (\"" + settings.getValue (key)
                       + "\"); the window opens centred");
            settings.removeValue (key);
        }
    }

    // An empty setup is what the holder writes when no device was open.
    if (settings.containsKey ("audioSetup") && settings.getValue ("audioSetup").trim().isNotEmpty())
    {
        const auto parsed = zarn::xml::parse (settings.getValue ("audioSetup"));
        if (parsed.root == nullptr || ! parsed.root->hasTagName ("DEVICESETUP"))
        {
            notes.add ("Standalone settings: the audio setup does not read ("
                       + (parsed.root == nullptr ? parsed.error : "<" + parsed.root->getTagName() + "> in place of <DEVICESETUP>")
                       + "); the default device is used");
            settings.removeValue ("audioSetup");
        }
        else
        {
            settings.setValue ("audioSetup", parsed.root.get());
        }
    }
    return notes;
}

//==============================================================================
AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& devices, int maxOutputChannels)
    : selector (devices, 0, 0, 0, maxOutputChannels, false, false, true, false),
      deviceManager (devices)
{
    note.setFont (juce::Font (14.0f, juce::Font::bold));
    note.setJustificationType (juce::Justification::topLeft);
    note.setColour (juce::Label::textColourId, zarn::ui::style::panelText);
    addAndMakeVisible (note);
    addAndMakeVisible (selector);

    deviceManager.addChangeListener (this);
    updateNote();
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    deviceManager.removeChangeListener (this);
}

juce::String AudioSettingsPanel::noDeviceText()
{
    return "No audio device is open. Kelvane plays patterns (the preview synth, MIDI notes and MIDI clock) only while "
           "an audio device runs; reading and writing the unit's memory works without one. Choose a device type and an output below.";
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (zarn::ui::style::panel);
}

void AudioSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    if (note.isVisible())
    {
        note.setBounds (area.removeFromTop (64));
        area.removeFromTop (8);
    }
    selector.setBounds (area);
}

void AudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateNote();
}

void AudioSettingsPanel::updateNote()
{
    const auto none = deviceManager.getCurrentAudioDevice() == nullptr;
    note.setText (none ? noDeviceText() : juce::String(), juce::dontSendNotification);
    if (note.isVisible() != none)
    {
        note.setVisible (none);
        resized();
    }
}

} // namespace zarn::host
