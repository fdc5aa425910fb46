#include "ui/window/WindowSettings.h"

#include "state/SharedSettings.h"
#include "ui/kit/Style.h"

#include <charconv>

namespace zarn::ui::settings
{
bool readBool (const juce::PropertySet& settings, const juce::String& key, bool defaultValue)
{
    const auto text = settings.getValue (key).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return defaultValue;
}

std::optional<int> readInt (const juce::PropertySet& settings, const juce::String& key)
{
    const auto text = settings.getValue (key).trim().toStdString();
    const auto* first = text.data();
    const auto* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;

    int value = 0;
    const auto [end, error] = std::from_chars (first, last, value);
    if (first == last || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

bool reloadAndReadBool (KelvaneAudioProcessor& processor, const juce::String& key, bool defaultValue)
{
    if (processor.settings == nullptr)
        return defaultValue;
    zarn::folders::reloadSettings (*processor.settings);
    return readBool (*processor.settings, key, defaultValue);
}

bool toggle (KelvaneAudioProcessor& processor, const juce::String& key, bool defaultValue)
{
    if (processor.settings == nullptr)
        return ! defaultValue;

    auto now = ! defaultValue;
    zarn::folders::writeSettings (*processor.settings,
                                  [&] (auto& s)
                                  {
                                      now = ! readBool (s, key, defaultValue);
                                      s.setValue (key, now);
                                  });
    return now;
}

std::optional<juce::uint32> readColour (const juce::String& text)
{
    const auto digits = text.toStdString();
    if (digits.size() != 8)
        return std::nullopt;

    juce::uint32 value = 0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

juce::String colourText (juce::uint32 argb)
{
    return juce::String::toHexString ((int) argb).toLowerCase().paddedLeft ('0', 8);
}

juce::uint32 panelColourInForce (KelvaneAudioProcessor& processor)
{
    auto shared = false;
    std::optional<juce::uint32> sharedColour;
    if (processor.settings != nullptr)
    {
        zarn::folders::reloadSettings (*processor.settings);
        shared = readBool (*processor.settings, "panelColourShared", false);
        sharedColour = readColour (processor.settings->getValue ("panelColour"));
    }

    if (! shared)
    {
        const juce::ScopedLock sl (processor.sessionLock);
        if (processor.session.panelColour != 0)
            return processor.session.panelColour;
    }
    return sharedColour.value_or (zarn::ui::style::panelPalette[0].argb);
}

} // namespace zarn::ui::settings

namespace zarn::ui::settings
{
int mappingShareChoice (KelvaneAudioProcessor& processor)
{
    if (processor.settings == nullptr)
        return -1;
    zarn::folders::reloadSettings (*processor.settings);
    const auto choice = readInt (*processor.settings, "mappingShareChoice");
    return choice.has_value() && *choice >= 0 && *choice <= 2 ? *choice : -1;
}

void setMappingShareChoice (KelvaneAudioProcessor& processor, int choice)
{
    if (processor.settings != nullptr)
        zarn::folders::setSetting (*processor.settings, "mappingShareChoice", choice);
}

void applyExclusive (KelvaneAudioProcessor& processor, bool keepPreview)
{
    if (processor.settings == nullptr || ! readBool (*processor.settings, "synthOrMidiExclusive", false))
        return;

    auto* preview = processor.parameters.getParameter ("previewOn");
    auto* midiOut = processor.parameters.getParameter ("midiOut");
    if (preview == nullptr || midiOut == nullptr || preview->getValue() < 0.5f || midiOut->getValue() < 0.5f)
        return;

    auto* off = keepPreview ? midiOut : preview;
    off->beginChangeGesture();
    off->setValueNotifyingHost (0.0f);
    off->endChangeGesture();
}

bool midiLearnRunning (KelvaneAudioProcessor&)
{
    // The processor has no MIDI learn yet.
    return false;
}

void shareMappingSetup (KelvaneAudioProcessor&, bool)
{
    // The processor has no mapping setup to share yet.
}

} // namespace zarn::ui::settings
