#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

/** Where Kelvane keeps its per-user settings, and the one-time move of the
    files that older builds kept elsewhere.

    The application and any number of plug-in instances (in any number of
    processes) share the support folder and may start at the same moment, so
    the move runs under an inter-process lock and at most once per process.
    Everything here is called on the message thread. */
namespace zarn::folders
{
/** The support folder, $XDG_CONFIG_HOME/Orvenel/Kelvane (~/.config/Orvenel/Kelvane
    when XDG_CONFIG_HOME is unset or not an absolute path). Every call creates
    it with any missing parents; a failure to create it is not reported (opening
    or saving a settings file then fails as the framework reports it). */
[[nodiscard]] juce::File support();

/** Options of a settings file in the support folder, named applicationName +
    ".settings": "Kelvane" for the processor's file, "Standalone" for the
    standalone window's. XML, saved 3 s after a change, no process lock (every
    write of the processor's file goes through writeSettings, which locks).
    Creates nothing. Open the file with SettingsFile, never with the
    framework's PropertiesFile, whose XML parser must not read it. */
[[nodiscard]] juce::PropertiesFile::Options settingsOptions (const juce::String& applicationName);

/** Moves the files of older builds into the support folder, at most once per
    process (a call that could not get the lock within 5 s leaves the next call
    to try again). Never throws, never overwrites a file that is already there,
    and never deletes a folder that still holds anything. */
void moveOldFiles();

/** Where older builds kept their files: the old data folder (its files, the
    old processor settings among them, move under their own names) and the old
    standalone settings file (moves as "Standalone.settings"). */
struct OldPlaces
{
    juce::File dataFolder;
    juce::File standaloneSettings;
};

/** The old places on this system, as an older build placed them with the
    framework's default settings locations: ~/Kelvane/Data and
    ~/.Kelvane/Kelvane.settings. */
[[nodiscard]] OldPlaces oldPlaces();

/** Everything the move works with; moveOldFiles() uses oldPlaces(), support(),
    the lock "Orvenel_Kelvane_SettingsMove" and a 5000 ms wait. */
struct MoveSetup
{
    OldPlaces from;
    juce::File supportFolder;
    juce::String lockName { "Orvenel_Kelvane_SettingsMove" };
    int lockWaitMs = 5000;
};

/** The move itself with a given setup and once-only flag: returns the log
    lines it formed, one per outcome, in order (none when the flag was already
    set). The flag is set for good unless the lock could not be had. */
juce::StringArray moveOldFiles (const MoveSetup& setup, std::atomic<bool>& done);

/** Makes the folder dir with any missing parents. Empty when it is there;
    otherwise "could not make the folder <dir's path> (<why>)", where why is
    "<path> is a file, not a folder" when a file stands where dir or one of its
    parents should be, else the system's reason in lower case ("permission
    denied"). */
[[nodiscard]] juce::String makeFolder (const juce::File& dir);

/** Replaces file with text as a whole (UTF-8 without a byte-order mark, line
    ends CR LF): written beside it under a hidden name and checked, then put in
    its place. When anything fails (a full disk, a folder in the way, a folder
    that may not be written) the file is left as it was, the result is false
    and `why` (when given) says what failed, as a phrase ("could not write in
    the folder <path>: read-only file system"). The file keeps its
    permissions, and a symbolic link stays one: the file it points to is
    replaced, or made where the link points to a file not there yet (in a
    folder that is there: no folder is made at the far end of a link). */
bool replaceWithText (const juce::File& file, const juce::String& text, juce::String* why = nullptr);

/** Replaces file with these bytes exactly, in the same checked way as
    replaceWithText. */
bool replaceWithData (const juce::File& file, const void* data, std::size_t size, juce::String* why = nullptr);

/** A file the program keeps for itself in the support folder (a settings
    file, the default calibration, the shared MIDI mapping), as the user is
    told of it. */
struct OwnFile
{
    juce::File file;
    /** What it is, inside a sentence: "its settings file". */
    juce::String what;
    /** What is not kept while it cannot be saved, inside a sentence:
        "settings you change here are kept only until Kelvane closes". */
    juce::String notKept;
};

/** The one way such a file is saved: its folder made when missing, then
    replaceWithData (links written through, the file's mode kept). When that
    fails, the file stays as it was and the user is told once in this
    process for each reason, under "Settings not saved": "Kelvane cannot
    save <what> <path> (<why>). It is left as it is, and <notKept>." A save
    that succeeds later ends that, so a failure after it is told again. */
bool saveOwnFile (const OwnFile& own, const void* data, std::size_t size);
/** saveOwnFile with a text, written as replaceWithText writes it. */
bool saveOwnFile (const OwnFile& own, const juce::String& text);

/** What became of a file written only where none was. */
enum class NewFile
{
    written,
    alreadyThere, // a file was there, or came there while it was written: left as it is
    failed, // could not be written (a full disk, a folder in the way)
};

/** Writes these bytes as a new file, in the same checked way as
    replaceWithData, but never over a file: one that is there, or that comes
    there while the bytes are written, is left as it is. */
[[nodiscard]] NewFile writeNewWithData (const juce::File& file, const void* data, std::size_t size);

/** Moves a file that did not read out of the way, beside it, under a name
    that says so ("Kelvane (not read 2025-03-01 14.05.09).settings"), so
    that nothing written in its place can lose it. Never replaces a file:
    a name already taken gets " 2", " 3"... A symbolic link stays where it
    is: the file it points to is moved, beside itself, and a file written
    later through the link takes its place. Returns the file it is now, or no
    file when it could not be moved (it is then where it was). */
[[nodiscard]] juce::File keepAside (const juce::File& file);

/** What the user is told about one of the program's own files: one kept
    aside, one that could not be, one a newer version wrote. */
struct FileNotice
{
    juce::String title;
    juce::String line;
};

/** Such notices wait here, one line each, until a window shows them under
    their titles: noteFileNotice adds one (and logs it), takeFileNotices
    empties the list. Any thread. */
void noteFileNotice (const juce::String& title, const juce::String& line);
[[nodiscard]] std::vector<FileNotice> takeFileNotices();

/** noteFileNotice titled "File kept aside". */
void noteKeptFile (const juce::String& line);
/** The lines of takeFileNotices, whatever their titles. */
[[nodiscard]] juce::StringArray takeKeptFiles();

/** What keepUnreadFile did with the file. */
enum class Kept
{
    aside, ///< moved aside, and the user told where
    gone, ///< no longer there (another instance kept it): nothing to keep
    inPlace ///< could not be moved (or a folder stands there): it stays, and the user is told
};

/** The one way a file of the program's own that did not read is kept before
    anything is written in its place (a settings file, the default
    calibration, the shared MIDI mapping): moved aside (keepAside) and the
    user told where (noteKeptFile): "Kelvane could not read <what> <path>
    (<why>), so <then>. The file is kept as it was: <the file aside>".

    When it cannot be moved (a read-only folder), or a folder stands in its
    place, nothing is ever written there, and the user is told so once in
    this process under "File not read", with `notKept`: what is then not
    kept (by default "nothing is saved in its place"). */
Kept keepUnreadFile (const juce::File& file,
                     const juce::String& what,
                     const juce::String& why,
                     const juce::String& then,
                     const juce::String& notKept = "nothing is saved in its place");

/** The version text of a document that a newer version of the program
    wrote: its root is named `rootName` (in any letter case) and has a
    "version" attribute whose leading whole number is above `readsUpTo`.
    Empty for any other document (one that did not parse among them).

    Such a file is no damaged one: it stays where it is, this version uses
    what it can read of it, tells the user once
    (folders::tellOnceOfNewerFile) and never writes over it. A later version
    that writes what this one cannot read marks its file so: that mark is
    what tells it from a damaged file, which is kept aside
    (keepUnreadFile). */
[[nodiscard]] juce::String newerVersionOf (const juce::XmlElement* root, const juce::String& rootName, int readsUpTo);

/** newerVersionOf the document in file; empty when there is no such file,
    or it is larger than maxBytes. */
[[nodiscard]] juce::String newerVersionOfFile (const juce::File& file, const juce::String& rootName, int readsUpTo, juce::int64 maxBytes);

} // namespace zarn::folders
