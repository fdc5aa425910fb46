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

/** A colour written as exactly 8 hexadecimal digits, AARRGGBB. */
[[nodiscard]] std::optional<juce::uint32> readColour (const juce::String& text);
/** The 8 lower-case hexadecimal digits of argb. */
[[nodiscard]] juce::String colourText (juce::uint32 argb);

/** The panel colour in force for the processor: its project's own colour
    unless "panelColourShared" is on, else the shared "panelColour", else the
    soft silver. Reloads the file. */
[[nodiscard]] juce::uint32 panelColourInForce (KelvaneAudioProcessor& processor);

} // namespace zarn::ui::settings

namespace zarn::ui::settings
{
/** Where changed MIDI mappings apply: -1 ask each time, 0 every open instance
    and new ones, 1 new instances only, 2 this instance only. A stored value
    outside 0 to 2 counts as -1. Reloads the file. */
[[nodiscard]] int mappingShareChoice (KelvaneAudioProcessor& processor);

/** Stores the choice as "mappingShareChoice". */
void setMappingShareChoice (KelvaneAudioProcessor& processor, int choice);

/** With "synthOrMidiExclusive" on and both the preview synth and MIDI out
    on, switches one of them off: MIDI out when keepPreview, else the synth. */
void applyExclusive (KelvaneAudioProcessor& processor, bool keepPreview);

/** Whether a MIDI learn is waiting for a controller. */
[[nodiscard]] bool midiLearnRunning (KelvaneAudioProcessor& processor);

/** Saves the instance's mapping setup for new instances and, with
    toOpenInstances, hands it to every other open instance. */
void shareMappingSetup (KelvaneAudioProcessor& processor, bool toOpenInstances);

} // namespace zarn::ui::settings
