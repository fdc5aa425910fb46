/*
 * Checks the stored window, mute, audio and session values, works out the window's opening
 * rectangle and shows the audio device selector. The check repairs by removing keys, because a
 * missing key is what leads to a default later. keptWindowBounds builds on this: it takes the mere
 * presence of both position keys as a usable position, so prepareStandaloneSettings has to run
 * first. keepWindowSize writes the two size keys that keptWindowBounds reads back. The panel is
 * separate from the stored values and follows the device manager's change messages.
 */
#include "ui/window/StandaloneSettings.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "ui/kit/Style.h"
#include "ui/window/WindowSettings.h"

#include <limits>
#include <utility>

namespace zarn::host
{
namespace
{
/** Whether the framework's reader gets the number the text holds: a whole
        number within int, but not its least value, whose negation overflows
        inside that reader. */
bool readsAsWholeNumber (const juce::PropertySet& settings, const juce::String& key)
{
    const auto value = zarn::ui::settings::readInt (settings, key);
    return value.has_value() && *value != std::numeric_limits<int>::min();
}
} // namespace

juce::StringArray prepareStandaloneSettings (juce::PropertySet& settings)
{
    juce::StringArray notes;

    const std::pair<const char*, const char*> numbers[] = {
        { "windowX", "the window opens centred" },
        { "windowY", "the window opens centred" },
        { "windowWidth", "the window opens at its starting size" },
        { "windowHeight", "the window opens at its starting size" },
        { "shouldMuteInput", "the input is muted" },
    };
    for (const auto& [key, then] : numbers)
    {
        // An absent key is no fault and gives no note, so a first start with an empty set reports
        // nothing for these keys.
        if (settings.containsKey (key) && ! readsAsWholeNumber (settings, key))
        {
            // The note quotes the stored text, so it has to be built before the key is removed.
            notes.add (juce::String ("Standalone settings: \"") + key + "\" is not a whole number (\"" + settings.getValue (key)
                       + "\"); " + then);
            settings.removeValue (key);
        }
    }

    // An empty setup is what the holder writes when no device was open.
    if (settings.containsKey ("audioSetup") && settings.getValue ("audioSetup").trim().isNotEmpty())
    {
        const auto parsed = zarn::xml::parse (settings.getValue ("audioSetup"));
        // The null test comes first because the tag name can only be asked of an existing root.
        // The note below makes the same distinction: the parser's error when there is no root,
        // otherwise the name of the unexpected element.
        if (parsed.root == nullptr || ! parsed.root->hasTagName ("DEVICESETUP"))
        {
            notes.add ("Standalone settings: the audio setup does not read ("
                       + (parsed.root == nullptr ? parsed.error : "<" + parsed.root->getTagName() + "> in place of <DEVICESETUP>")
                       + "); the default device is used");
            settings.removeValue ("audioSetup");
        }
        else
        {
            // The program's one-line writer: the framework's can fail on
            // text beside child elements.
            settings.setValue ("audioSetup", zarn::xml::toSingleLine (*parsed.root));
        }
    }

    // The holder allocates the size a saved session's text declares before
    // it decodes it: a size the text cannot hold is damage, never a session.
    const auto state = settings.getValue ("filterState");
    // In the framework's text form the byte count stands before a dot and the encoded data after
    // it. Text without a dot, including the empty string of a missing key, declares no size and is
    // left alone.
    if (state.containsChar ('.') && ! zarn::xml::fromBase64 (state).has_value())
    {
        notes.add ("Standalone settings: the saved session is damaged (its size does not fit its text); a new session starts");
        settings.removeValue ("filterState");
    }
    return notes;
}

std::optional<juce::Rectangle<int>> keptWindowBounds (const juce::PropertySet& settings, juce::Rectangle<int> placed, juce::Rectangle<int> workArea)
{
    const auto width = zarn::ui::settings::readInt (settings, "windowWidth");
    const auto height = zarn::ui::settings::readInt (settings, "windowHeight");
    // A zero or negative size parses as a number but cannot be a window, so it counts as no size
    // kept, as does having only one of the two.
    if (! width.has_value() || ! height.has_value() || *width <= 0 || *height <= 0)
        return std::nullopt;

    // The size is cut before the position is limited, since the limits below are computed from the
    // cut size.
    const auto w = juce::jmin (*width, workArea.getWidth());
    const auto h = juce::jmin (*height, workArea.getHeight());
    const auto atKeptPlace = settings.containsKey ("windowX") && settings.containsKey ("windowY");
    // withSize keeps the top left corner of the placed rectangle, while withCentre spreads the
    // change of size evenly around its centre.
    auto bounds = atKeptPlace ? placed.withSize (w, h) : juce::Rectangle<int> (w, h).withCentre (placed.getCentre());
    // The upper limit is the last position at which the whole window still fits. With a work area
    // from 0 to 1920 and a width of 800 it is 1120, so a left edge of 1500 moves to 1120 and one
    // of -50 moves to 0. jlimit needs its lower limit not to exceed the upper one, which jmax
    // ensures.
    bounds.setPosition (juce::jlimit (workArea.getX(), juce::jmax (workArea.getX(), workArea.getRight() - w), bounds.getX()),
                        juce::jlimit (workArea.getY(), juce::jmax (workArea.getY(), workArea.getBottom() - h), bounds.getY()));
    return bounds;
}

void keepWindowSize (juce::PropertySet& settings, juce::Rectangle<int> window)
{
    settings.setValue ("windowWidth", window.getWidth());
    settings.setValue ("windowHeight", window.getHeight());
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

    // The manager announces only later changes, so the current state is read once directly after
    // registering.
    deviceManager.addChangeListener (this);
    updateNote();
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    // The manager is only referenced here, and a listener left registered would be called after
    // the panel is gone.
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
    // A visible note takes 64 pixels and a gap of 8; a hidden one takes nothing. In a panel 400
    // high, the selector gets 304 or 376.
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
    // The label starts out visible, so the first call hides it if a device is already open. Later
    // calls redo the layout only when the state flips.
    if (note.isVisible() != none)
    {
        note.setVisible (none);
        // Changing a child's visibility does not make the framework lay out its parent, so the
        // selector's area is recomputed by hand.
        resized();
    }
}

} // namespace zarn::host
