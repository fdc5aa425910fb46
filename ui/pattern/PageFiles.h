#pragma once

// What the pattern page's file and TB-03 commands share: reading a file no
// larger than its kind can be, writing safely, the copy of a TB-03 folder
// before it is written to, and texts that several commands use.
//
// Message thread (the file work is synchronous there).

#include "core/files/TB03Bridge.h"
#include "core/protocol/Td3Dump.h"
#include "ui/pattern/TB03Drive.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KelvaneAudioProcessor;

namespace zarn::pagefiles
{
/** A file read whole, or why not. */
struct BoundedRead
{
    std::optional<protocol::Bytes> bytes;
    /** The file holds more than the limit; it was not read whole. */
    bool tooLarge = false;
};

/** Reads a file of at most maxBytes. A larger one (also one that grows while
    it is read, or a device that never ends) is given up after maxBytes + 1
    bytes. */
[[nodiscard]] BoundedRead readAtMost (const juce::File& file, std::size_t maxBytes);

/** Replaces target with the bytes through a hidden file beside it, then
    moves it over the target: a failed write leaves the old file whole. */
[[nodiscard]] bool writeWhole (const juce::File& target, const void* data, std::size_t size);

/** Writes text over target as writeWhole does, flushes the file and its
    folder to the medium, and reads the file back from the medium: true only
    when every byte read back equals the text. */
[[nodiscard]] bool writeAndReadBack (const juce::File& target, const std::string& text);

/** The TB-03 place index (0-95) of a memory slot: group s / 16 + 1,
    pattern s % 16 + 1. */
[[nodiscard]] int placeOfSlot (int slot);
/** "TB03_PTN<g>_<nn>.PRM" of a place index. */
[[nodiscard]] juce::String tb03FileName (int place);
/** "I-A1" .. "IV-C8" of a place index. */
[[nodiscard]] juce::String tb03PlaceName (int place);
/** "TB03_TRACK<n>.PRM", n = 1-7. */
[[nodiscard]] juce::String tb03TrackName (int n);

/** The files of a whole BACKUP folder (the 96 patterns, then the 7 tracks)
    that are not files in folder now. */
[[nodiscard]] juce::StringArray missingTB03Files (const juce::File& folder);

/** One file to write into a TB-03 folder: the slot whose pattern it gets,
    its place, its text, and the file's bytes as the question saw them. */
struct TB03Write
{
    int slot = 0;
    int place = 0;
    std::string text;
    std::string asked;
};

/** A folder being written to, as it was when the question about it was put:
    the drive it was on, and whether it was the mounted TB-03's BACKUP folder. */
struct FolderWatch
{
    juce::File folder;
    /** The mounted TB-03 whose BACKUP folder it is, if it is. */
    std::optional<tb03drive::Drive> drive;
    tb03drive::Places places;
    /** The file system the folder is on; none when it could not be told. */
    std::optional<tb03drive::FileSystem> fileSystem;

    [[nodiscard]] static FolderWatch of (const juce::File& folder, const tb03drive::Places&);

    enum class Now
    {
        there, ///< where it was, on the file system it was on
        gone, ///< gone, or its drive has left the mount table
        replaced, ///< there, but on another file system: its drive was taken away and another put in its place
    };
    [[nodiscard]] Now now() const;

    /** The folder is no longer there as it was (gone or replaced). */
    [[nodiscard]] bool gone() const { return now() != Now::there; }
};

/** Whether the file system of folder can only be read: mounted read-only, or
    made so by its driver after an error on it. */
[[nodiscard]] bool readOnly (const juce::File& folder);

/** Whether the file system of folder has no room for a file of this many
    bytes: too few free blocks for it, or no free file entry where the file
    system counts them. */
[[nodiscard]] bool noRoomFor (const juce::File& folder, std::size_t bytes);

/** Where copies of TB-03 folders go: Documents/Kelvane/TB-03 backups. */
[[nodiscard]] juce::File tb03BackupsRoot();
/** "BACKUP <stamp>" under root, or when that exists its sibling with " 2"
    added, then " 3" added to that, and so on. */
[[nodiscard]] juce::File freeBackupFolder (const juce::File& root, const juce::String& stamp);
/** Creates dest (with its parents) and copies the regular files at folder's
    top level into it; subfolders, links, devices and pipes are left out.
    False when anything failed. */
[[nodiscard]] bool copyFolderFiles (const juce::File& folder, const juce::File& dest);

/** The note with a sentence in front on the current slot's muted steps that
    change what is heard, which are saved as rests. */
[[nodiscard]] juce::String withMutedNote (const KelvaneAudioProcessor& processor, juce::String note);

/** Every note as a line "\n- <note>"; empty for none. */
[[nodiscard]] juce::String listProblems (const std::vector<std::string>& notes);

} // namespace zarn::pagefiles
