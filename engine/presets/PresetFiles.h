#pragma once

// The user's sound presets: ".klvnpreset" files, one folder per kind under
// Documents/Kelvane/Presets. This is the file format from both sides (the
// reader that checks a file's text against the parameter tree, the writer
// the preset menu saves with), the folders, and the scan that lists a kind's
// presets. Message thread; nothing here keeps state between calls.
//
// The format: UTF-8 XML with CR LF line ends in the framework's default
// layout, root <KelvanePreset version="1" kind="synth" name="..."> with one
// <Param id="..." value="..."/> per pair in the preset's order. The reader
// takes the element names in any letter case and the attributes in any
// order, and fills in what older files lack.

#include "engine/ParamRecords.h"
#include "engine/presets/Preset.h"
#include "state/NamedFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace zarn::presets
{
inline const juce::Identifier rootTag { "KelvanePreset" };
inline const juce::Identifier paramTag { "Param" };

/** Preset files larger than this are not read, by the scan either: the
    largest kind's file is a few kilobytes. */
inline constexpr juce::int64 maxFileBytes = 64 * 1024;

/** The kind's word in files: "synth", "effects", "all", "board"; a kind
    value outside those four is "all". */
[[nodiscard]] juce::String kindWord (Kind kind);

/** Documents/Kelvane/Presets/Synth, Effects, All or Pedalboard (a kind value
    outside the four gives All). Not created here. */
[[nodiscard]] juce::File folder (Kind kind);

/** What a scan of a preset folder found. */
struct FolderScan
{
    std::vector<Preset> presets; ///< sorted by name
    juce::StringArray leftOut; ///< one log line per file left out
};

/** The ".klvnpreset" files directly in dir (hidden ones too) whose root is
    <KelvanePreset> (any letter case) with the kind's word as its "kind"
    (case counts; the version is not looked at). Each gives a preset with its
    "name" attribute (as it stands, even empty; the file name without its
    extension, as folders::nameOfFileStem reads it, when there is none), the
    kind, the file and no values. A file larger than maxFileBytes is listed
    too, under its file's name: it is not read, and loading it says why.
    Sorted by name in natural order, ignoring case; names that compare equal
    come in no particular order. Every other file is left out with the line
    "Presets: <path> is not a <kind> preset; left out", or "Presets: <path>
    could not be read; left out"; a file whose name the framework cannot
    hold (not UTF-8 text, folders::namesNotText) is not listed, with
    "Presets: <path> has a name that is not UTF-8 text; left out". A missing
    folder gives nothing. */
[[nodiscard]] FolderScan scanFolder (const juce::File& dir, Kind kind);

/** The user's presets of the kind: scanFolder (folder (kind)), with the
    left-out lines sent to the log. Values are not read (fromXmlText reads
    them when a preset is applied). */
[[nodiscard]] std::vector<Preset> userPresets (Kind kind);

/** The kind's presets in the one order the preset bar counts them, its
    arrows step through them and its menu ticks them: the built-in ones
    (factoryPresets), then the user's (userPresets). */
[[nodiscard]] std::vector<Preset> listedPresets (Kind kind);

/** Where the loaded sound preset stands in `list` (listedPresets of its
    kind): the user's preset of that name in the file named `fileName`
    when that is set and listed, as a user preset may carry a built-in one's
    name;
    otherwise the last built-in preset named `name`, else the first user
    preset named `name`. Nothing when `name` is empty or nothing matches. */
[[nodiscard]] std::optional<int> loadedIndex (const std::vector<Preset>& list, const juce::String& name, const juce::String& fileName);

/** Reads a preset file's text and checks it against the parameter tree: the
    root, the version (its leading whole number must be 1), the kind word, a
    name that is not blank, and every <Param>'s value (a number within its
    parameter's range, with 0.0001 of slack; the model switches' own values;
    other ids are kept unchecked). Pairs that older files lack are added at
    the end: the two model switches at 0 (for the kinds that carry them) and
    "fxDistMix" at 1 when the file has "fxDistOn". On failure nothing, and
    error holds the first problem (error is written only then). The result
    has no file, no category and the factory flag off. */
[[nodiscard]] std::optional<Preset> fromXmlText (const juce::String& text,
                                                 const juce::AudioProcessorValueTreeState& parameters,
                                                 juce::String& error);

/** Reads a preset file as fromXmlText reads its text, from its bytes (text
    that is not UTF-8 is refused). A file that is missing, larger than
    maxFileBytes or cannot be read fails with "the file is missing", "the
    file is larger than any preset can be (<size> bytes; the limit is 64 kB)"
    or "the file could not be read". */
[[nodiscard]] std::optional<Preset> fromFile (const juce::File& file,
                                              const juce::AudioProcessorValueTreeState& parameters,
                                              juce::String& error);

/** A value as files hold it: 6 decimals, then trailing "0" characters and a
    trailing "." removed (0.5, 1, 120, 0.123457, 1234.56789). */
[[nodiscard]] juce::String valueText (double value);

/** The preset as a file's whole text, through the program's XML writer (a
    character XML cannot carry reads back as U+FFFD). */
[[nodiscard]] juce::String toXmlText (const Preset& preset);

/** Writes the preset to file, creating its folder, and replaces the file as a
    whole (an existing file stays as it was when writing fails). On failure
    false with error "could not make the folder <path>", "could not write
    <path>", or, for a text that would be larger than maxFileBytes (which the
    reader would refuse), "the file would be larger than any preset can be
    (<size>; the limit is 64 kB); a shorter name fits", sizes as
    text::sizeText writes them. A file that a newer version wrote (its
    version above 1) is never written over: "<path> was saved by a newer
    Kelvane (preset format version "<version>"; this version reads 1), so
    this version does not write over it". */
bool save (const Preset& preset, const juce::File& file, juce::String& error);

/** A count that moves each time this program writes or removes a user
    preset (save() and noteUserPresetsChanged()), so that a view of the
    user's presets knows when to read them again. Any thread. */
[[nodiscard]] int userPresetsChanges() noexcept;

/** Moves userPresetsChanges() on: a user preset file was removed. */
void noteUserPresetsChanged() noexcept;

/** Where a user preset of that name is saved in folder (kind), by the one
    naming rule of the user's files (state/NamedFiles.h): the file of the
    kind's listed preset of exactly that name, which the save replaces
    unless a newer version wrote it (the save then goes beside it, and the
    place says so: SavePlace::besideNewer), else a new file named after it. */
[[nodiscard]] folders::SavePlace savePlace (Kind kind, const juce::String& name);

/** savePlace (kind, name).file. */
[[nodiscard]] juce::File fileFor (Kind kind, const juce::String& name);

/** The values a new preset of the kind saves: every id of parameterIds (kind)
    that names a parameter of the tree, with its current plain value; then
    the model switches in force, the filter pair for synth and all and the
    distortion pair for effects and all. */
[[nodiscard]] std::vector<Pair> currentValues (Kind kind,
                                               const juce::AudioProcessorValueTreeState& parameters,
                                               const params::SoundModelLive& model);
} // namespace zarn::presets
