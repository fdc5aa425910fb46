#pragma once

// What the main window reads and writes of the per-user settings file that
// every instance shares (the processor's `settings`). Values are read with the
// standard library, never with the framework's lenient number readers; every
// change reloads the file, sets the value and saves at once (through
// zarn::folders::writeSettings), so keys that other instances changed are
// kept.
//
// Message thread only.

#include "processor/PluginProcessor.h"

#include <optional>

namespace zarn::ui::settings
{
/** A boolean as the framework writes it ("1"/"0", or "true"/"false");
    anything else, and a missing key, gives defaultValue. */
[[nodiscard]] bool readBool (const juce::PropertySet& settings, const juce::String& key, bool defaultValue);

/** A whole number written as decimal digits with an optional sign; nothing
    for a missing key or any other text. */
[[nodiscard]] std::optional<int> readInt (const juce::PropertySet& settings, const juce::String& key);

/** Reloads the file and reads a boolean. */
[[nodiscard]] bool reloadAndReadBool (KelvaneAudioProcessor& processor, const juce::String& key, bool defaultValue);

/** Reloads, stores the opposite of the boolean and saves; returns the new
    value. Without a settings file nothing is stored and the opposite of the
    default is returned. */
bool toggle (KelvaneAudioProcessor& processor, const juce::String& key, bool defaultValue);

} // namespace zarn::ui::settings
