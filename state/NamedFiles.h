#pragma once

// The one rule that names the file a user's named thing is saved in (sound
// presets, calibrations, MIDI maps), and where a save of a name goes.
//
// Distinct names give distinct files: a name keeps its letters, whatever
// the script, its digits and its punctuation; only what a file name cannot
// hold on the systems a user may copy the folder to (/ \ : * ? " < > |, the
// control characters), the escape "%" itself, a leading "." (a hidden file)
// and a leading "~" (a home folder to the framework's path joining) are
// written "%" and two upper-case hex digits per UTF-8 byte. A name too long
// for a file name is cut and gets a hash of the whole name, so it stays apart
// from the names it shares its start with; such a file's name is read from
// what the file holds.
//
// Files named by older versions (which dropped such characters, so that
// several names could share one file) are found by the name they hold, never
// by the name of the file: a save replaces the file holding exactly that
// name, and never a file holding another one. Message thread; no state.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zarn::folders
{
/** The file name, without its extension, that a thing named `name` (trimmed)
    is saved under. Never empty: an empty name gives "%00". */
[[nodiscard]] juce::String fileStemFor (const juce::String& name);

/** The name a stem stands for: every "%XX" that fileStemFor writes decoded.
    A stem that fileStemFor did not make (an older version's file, one named
    by hand) reads as it stands. */
[[nodiscard]] juce::String nameOfFileStem (const juce::String& stem);

/** Whether fileStemFor cut the stem for its length ("<start>~<hash>"): the
    name it stands for is not in it. */
[[nodiscard]] bool isCutStem (const juce::String& stem);

/** A file listed in a folder, with the name it holds. */
struct NamedFile
{
    juce::String name;
    juce::File file;
};

/** Where a save goes. */
struct SavePlace
{
    juce::File file;
    /** The name the file holds now, when it replaces one; empty for a new file. */
    juce::String replaces;
    /** A newer version's file that holds the name, which the save goes
        beside (as a new file) rather than over: that version would lose
        what this one cannot write. None otherwise. */
    juce::File besideNewer;
    /** besideNewer's format version, as its file has it. */
    juce::String newerVersion;
};

/** The version text of a file that a newer version wrote
    (folders::newerVersionOf), empty for any other. */
using NewerVersionOf = std::function<juce::String (const juce::File&)>;

/** Where a save of `name` goes in `folder`: the listed file that holds exactly
    that name (compared as saved, so a name with a character XML cannot carry
    finds the file it was saved in, and a file named for a name too long for
    it that is listed under its own stem is this name's); otherwise the new
    file fileStemFor (name) + extension, or, when a file is already there
    (one that holds another name, or that does not read), the first free
    "<stem> (2)", "<stem> (3)"...
    `listed` is what the folder's listing reads. A listed file of that name
    that a newer version wrote (`newerOf`) is never replaced: the save goes
    to a new file beside it, and besideNewer names it, so that the user is
    asked first (besideNewerMessage). */
[[nodiscard]] SavePlace savePlace (const juce::File& folder,
                                   const juce::String& name,
                                   const juce::String& extension,
                                   const std::vector<NamedFile>& listed,
                                   const NewerVersionOf& newerOf = {});

/** The title of the question asked before a save goes beside a newer
    version's file: "Saved by a newer Kelvane". */
[[nodiscard]] juce::String besideNewerTitle();

/** Its text: `thing` is what the user saves ("preset", "MIDI map preset",
    "calibration preset"), `shownName` the name as a menu shows it: 'A
    preset named "Bass" is already there, saved by a newer Kelvane (<path>;
    format version "2", this version reads 1). This version does not write
    over it: save this one beside it, as <file name>?' Answered with "Save
    beside it" or "Cancel". */
[[nodiscard]] juce::String besideNewerMessage (const juce::String& thing, const juce::String& shownName, const SavePlace& place);

/** The files directly in folder whose names end in extension but are not
    UTF-8 text: the framework cannot hold such a name, so no listing shows
    them. Each as a readable text (every byte the listing cannot hold as U+FFFD),
    for a line that says they were left out. None when the folder is missing. */
[[nodiscard]] juce::StringArray namesNotText (const juce::File& folder, const juce::String& extension);

} // namespace zarn::folders
