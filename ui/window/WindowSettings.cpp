/*
 * Turns stored text into booleans and integers strictly, and reads or flips a boolean in the
 * shared settings file. Both readers trim the text and refuse what they do not recognise: readBool
 * answers with the caller's default, readInt with nothing. The two functions taking a processor
 * accept one without settings and then answer from the default alone.
 */
#include "ui/window/WindowSettings.h"

#include "state/SharedSettings.h"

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
    // from_chars accepts a minus sign but not a plus, so "+12" is read from its first digit.
    if (first != last && *first == '+')
        ++first;

    int value = 0;
    const auto [end, error] = std::from_chars (first, last, value);
    // Overflow is reported through error, while text after the digits, as in "12px", leaves end
    // short of last.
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
                                      // The old value is read inside the callback, from the set
                                      // being written, so the flip starts from that set's current
                                      // value and not from an earlier read.
                                      now = ! readBool (s, key, defaultValue);
                                      s.setValue (key, now);
                                  });
    return now;
}

} // namespace zarn::ui::settings
