#pragma once

// Which incoming control change moves which learnable control: an ordered
// list of bindings from a source (device, channel, controller number) to a
// MIDI-learn target ("param:<id>", "param:<id>=<value>", "ui:<area>.<action>").
// Plain values without locks; the processor keeps its map under its session
// lock and gives the pages copies. Message thread.

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace zarn
{
struct MidiBinding
{
    int channel = 0; // 1-16, 0 = any channel
    int cc = 0; // 0-127
    juce::String target;
    juce::String name; // shown name
    juce::String port; // device identifier; empty = the host's or app's input and the controller input
    juce::String portName; // the device's shown name; empty when port is

    bool operator== (const MidiBinding&) const = default;
};

struct MidiMap
{
    /** A ready-made map offered by the MIDI map overlay. */
    struct Preset
    {
        juce::String name;
        juce::String description;
        std::vector<MidiBinding> bindings;

        bool operator== (const Preset&) const = default;
    };

    /** First fitting binding wins; `bind` appends at the end. */
    std::vector<MidiBinding> bindings;

    bool operator== (const MidiMap&) const = default;

    /** Removes every binding with the same target or a source that meets
        b's (same cc and port, and the same channel or either channel 0),
        then appends b. */
    void bind (const MidiBinding& b);

    /** Removes every binding of the target; true when any went. */
    bool forget (const juce::String& target);

    /** The first binding of that cc and port on channel 0 or `channel`;
        null when none fits. Valid until the map next changes. */
    [[nodiscard]] const MidiBinding* forSource (const juce::String& port, int channel, int cc) const;

    /** The "MidiMap" tree, one "Map" child per binding in order. Writes only
        what fromValueTree accepts, so a saved map always loads again: a
        binding whose target has no known form, or whose target was already
        written, is left out, and channel and cc are held to their ranges. */
    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** "CC 74", "CC 74 ch 2", "CC 74 on <device>". */
    [[nodiscard]] static juce::String describe (const MidiBinding& b);

    /** Reads a "MidiMap" tree into `out`. Empty text on success; otherwise
        the reason, and `out` is left as it was. */
    [[nodiscard]] static juce::String fromValueTree (const juce::ValueTree& tree, MidiMap& out);

    /** What this version can read of a "MidiMap" tree a newer version wrote:
        every entry fromValueTree would take, in order (the first of a target
        mapped twice), into `out`; each other entry is left out and counted.
        Returns how many were left out. */
    static int readableOf (const juce::ValueTree& tree, MidiMap& out);

    /** The controller input a saved map file names on its root (empty texts
        when it names none). */
    static void presetPortOf (const juce::ValueTree& tree, juce::String& port, juce::String& portName);

    /** Documents/Kelvane/MIDI maps; not created here. */
    [[nodiscard]] static juce::File userPresetFolder();

    /** The seven built-in maps, built anew on every call. */
    [[nodiscard]] static std::vector<Preset> factoryPresets();
};

} // namespace zarn
