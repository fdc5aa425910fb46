#pragma once

// ".klvnmap" files: one MIDI map as UTF-8 XML text with CR LF line ends, in
// the framework's default layout. The root <MidiMap> holds one <Map> per
// binding (channel, cc, target, name, and port and portName for a binding
// with a device of its own). A map saved as a preset also names, on its root,
// the controller input it was saved with ("port", "portName"); an exported
// map does not. The MIDI map page saves the user's presets in
// Documents/Kelvane/MIDI maps and exports wherever the user chooses.
//
// Reading goes through the program's own XML reader and
// zarn::MidiMap::fromValueTree: the first problem stops it and the caller
// changes nothing. Message thread; nothing here keeps state.

#include "state/MidiMap.h"
#include "state/NamedFiles.h"

namespace zarn::mapfile
{
inline constexpr const char extension[] = ".klvnmap";

/** Map files larger than this are not read: a full map of every control is
    a few tens of kilobytes. */
inline constexpr juce::int64 maxFileBytes = 1 << 20;

/** The file's whole text, through the program's XML writer (a character
    XML cannot carry reads back as U+FFFD). The root gets "port" and then
    "portName" only when port is not empty, and then "name" only when name
    is not empty. */
[[nodiscard]] juce::String toText (const MidiMap& map, const juce::String& port = {}, const juce::String& portName = {}, const juce::String& name = {});

/** The version text of a map file a newer version wrote (its root
    <MidiMap> with a "version" above 1, which this version's files do not
    carry); empty for any other. */
[[nodiscard]] juce::String newerVersionIn (const juce::File& file);

/** Replaces file with toText as a whole: an existing file stays as it was
    when writing fails, when the text is larger than maxFileBytes (so
    every file written reads back), or when a newer version wrote it
    (newerVersionIn). The folder must exist. A preset is
    named by its file; where the file's name cannot hold the preset's name
    (a name cut for its length), `presetName` is written on the root too. */
[[nodiscard]] bool write (const juce::File& file,
                          const MidiMap& map,
                          const juce::String& port = {},
                          const juce::String& portName = {},
                          const juce::String& presetName = {});

struct ReadResult
{
    MidiMap map;
    juce::String port; ///< the root's "port", empty when missing
    juce::String portName; ///< the root's "portName", empty when missing
    juce::String error; ///< empty when the map was read
};

/** Reads a map file. A file larger than maxFileBytes gives "<file name> is
    larger than 1 MB.", one whose elements nest deeper than the XML reader
    goes "<file name> is nested too deeply."; one that is missing, empty,
    unreadable or not XML (text that is not UTF-8 included) gives
    "<file name> is not an XML file."; a document the map reader refuses
    gives the reader's message. */
[[nodiscard]] ReadResult read (const juce::File& file);

/** The "*.klvnmap" files directly in folder (not in its subfolders), sorted
    by full path with every character compared in upper case; none when the
    folder is missing. */
[[nodiscard]] juce::Array<juce::File> presetFiles (const juce::File& folder);

/** The name a preset file stands for: its file name without the extension,
    as folders::nameOfFileStem reads it; for a name cut for its length, the
    name its root holds. */
[[nodiscard]] juce::String presetName (const juce::File& file);

/** Where a preset of that name is saved in folder, by the one naming rule of
    the user's files (state/NamedFiles.h): the listed preset file of exactly
    that name, which the save replaces unless a newer version wrote it (the
    save then goes beside it: SavePlace::besideNewer), else a new file named
    after it. */
[[nodiscard]] folders::SavePlace savePlace (const juce::File& folder, const juce::String& name);

} // namespace zarn::mapfile
