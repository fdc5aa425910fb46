/*
 * Turns slots into TB-03 places and file names, and does the file work around them with plain
 * system calls. A slot goes through placeOfSlot to a place index, from which tb03FileName and
 * tb03PlaceName build their texts. writeAndReadBack chains writeWhole, syncPath and
 * readFromMedium, and stops at the first that fails. FolderWatch::of records where a folder is,
 * and now() later compares that record with the system, so of must run before the user is asked
 * and now() before writing.
 */
#include "ui/pattern/PageFiles.h"

#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zarn::pagefiles
{
namespace
{
/** Flushes an open file or folder to the medium. A file system that
        cannot sync folders (EINVAL) counts as synced. */
bool syncPath (const juce::File& f, int flags)
{
    const auto fd = ::open (f.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is worked out before close, because close may set errno itself and the EINVAL
    // test would then read the wrong error.
    const auto ok = ::fsync (fd) == 0 || errno == EINVAL;
    ::close (fd);
    return ok;
}

/** The file's bytes as the medium holds them: synced, dropped from the
        page cache, then read. Up to limit + 1 bytes. */
std::optional<std::string> readFromMedium (const juce::File& f, std::size_t limit)
{
    const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    // The sync has to come before the cache is dropped: the kernel discards only pages already
    // written out, so unsynced ones would stay and the read would come from memory.
    auto ok = ::fsync (fd) == 0 || errno == EINVAL;
    (void) ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);

    std::string bytes;
    char buffer[4096];
    // The size is tested between reads, so the result may pass limit by part of a buffer: limit
    // 100 on a 5000-byte file stops after one read with 4096 bytes. That is enough for a
    // comparison with the expected text to fail.
    while (ok && bytes.size() <= limit)
    {
        const auto n = ::read (fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append (buffer, (std::size_t) n);
    }
    ::close (fd);
    if (! ok)
        return std::nullopt;
    return bytes;
}
} // namespace

BoundedRead readAtMost (const juce::File& file, std::size_t maxBytes)
{
    // Only a regular file (a link to one counts): a pipe or a device could
    // block the open or never end.
    BoundedRead result;
    // status follows links, and with an error code it reports a missing file as a type of its own
    // instead of throwing. An empty result with tooLarge false therefore means "not readable".
    std::error_code error;
    if (std::filesystem::status (file.getFullPathName().toStdString(), error).type() != std::filesystem::file_type::regular)
        return result;

    if (file.getSize() > (juce::int64) maxBytes)
    {
        result.tooLarge = true;
        return result;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return result;

    protocol::Bytes bytes;
    std::uint8_t buffer[8192];
    for (;;)
    {
        const auto n = in.read (buffer, (int) sizeof buffer);
        if (n < 0 || in.getStatus().failed())
            return result;
        if (n == 0)
            break;
        bytes.insert (bytes.end(), buffer, buffer + n);
        // Tested again here because the file may have grown since its size was asked. With
        // maxBytes 10000 the first 8192 bytes pass and a second full read makes 16384, which is
        // refused; exactly maxBytes is accepted.
        if (bytes.size() > maxBytes)
        {
            result.tooLarge = true;
            return result;
        }
    }
    result.bytes = std::move (bytes);
    return result;
}

bool writeWhole (const juce::File& target, const void* data, std::size_t size)
{
    return zarn::folders::replaceWithData (target, data, size);
}

bool writeAndReadBack (const juce::File& target, const std::string& text)
{
    // The framework syncs the file's bytes before it is moved into place;
    // the folder is synced too, so the move itself is on the medium.
    if (! writeWhole (target, text.data(), text.size()))
        return false;
    if (! syncPath (target.getParentDirectory(), O_RDONLY | O_DIRECTORY))
        return false;

    // The text's own size is the limit, so a longer file comes back longer than the text and
    // compares unequal.
    const auto back = readFromMedium (target, text.size());
    return back.has_value() && *back == text;
}

int placeOfSlot (int slot)
{
    // Slots come in groups of 16 but places in groups of 24, so the last eight places of a group
    // are never given out: slot 17 is place 25 (second group, second pattern), slot 63 is place
    // 87. A slot out of range is held to 0 or 63.
    const auto s = juce::jlimit (0, 63, slot);
    return (s / 16) * 24 + s % 16;
}

juce::String tb03FileName (int place)
{
    return juce::String::formatted ("TB03_PTN%d_%02d.PRM", place / 24 + 1, place % 24 + 1);
}

juce::String tb03PlaceName (int place)
{
    return juce::String (zarn::fileformat::tb03Name ({ place / 24 + 1, place % 24 + 1 }));
}

juce::String tb03TrackName (int n)
{
    return "TB03_TRACK" + juce::String (n) + ".PRM";
}

juce::StringArray missingTB03Files (const juce::File& folder)
{
    juce::StringArray missing;
    for (int p = 0; p < 96; ++p)
        if (! folder.getChildFile (tb03FileName (p)).existsAsFile())
            missing.add (tb03FileName (p));
    for (int n = 1; n <= 7; ++n)
        if (! folder.getChildFile (tb03TrackName (n)).existsAsFile())
            missing.add (tb03TrackName (n));
    return missing;
}

FolderWatch FolderWatch::of (const juce::File& folder, const tb03drive::Places& places)
{
    FolderWatch watch;
    watch.folder = folder;
    watch.places = places;
    watch.fileSystem = tb03drive::fileSystemOf (folder);
    if (const auto drive = tb03drive::find (places); drive.has_value() && drive->backup.getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
        watch.drive = drive;
    return watch;
}

FolderWatch::Now FolderWatch::now() const
{
    const auto current = tb03drive::fileSystemOf (folder);
    if (! current.has_value())
        return Now::gone;
    if (drive.has_value() && ! tb03drive::isMounted (places, drive->mountPoint))
        return Now::gone;
    // When the file system could not be told at the start there is nothing to compare, and a
    // folder that can be found now counts as there.
    if (! fileSystem.has_value() || *current == *fileSystem)
        return Now::there;
    // The drive's mount point holds another file system; a folder chosen by
    // hand is replaced only on the same device (elsewhere it went, and a
    // folder of that name is found on what lies beneath).
    return drive.has_value() || current->device == fileSystem->device ? Now::replaced : Now::gone;
}

bool readOnly (const juce::File& folder)
{
    struct statvfs volume = {};
    return ::statvfs (folder.getFullPathName().toRawUTF8(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

bool noRoomFor (const juce::File& folder, std::size_t bytes)
{
    struct statvfs volume = {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &volume) != 0 || volume.f_frsize == 0)
        return false;
    // Rounded up to whole blocks: 5000 bytes in blocks of 4096 need 2. An empty file is still
    // asked to have one block free. A file system that reports no file entries at all (f_files is
    // 0) is not judged by them.
    const auto blocksNeeded = (bytes + volume.f_frsize - 1) / volume.f_frsize;
    return volume.f_bavail < std::max<std::size_t> (blocksNeeded, 1) || (volume.f_files > 0 && volume.f_favail == 0);
}

juce::File tb03BackupsRoot()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane").getChildFile ("TB-03 backups");
}

juce::File freeBackupFolder (const juce::File& root, const juce::String& stamp)
{
    auto dest = root.getChildFile ("BACKUP " + stamp);
    for (int n = 2; dest.exists(); ++n)
        dest = dest.getSiblingFile (dest.getFileName() + " " + juce::String (n));
    return dest;
}

bool copyFolderFiles (const juce::File& folder, const juce::File& dest)
{
    if (! dest.createDirectory() || ! dest.isDirectory())
        return false;

    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it (folder.getFullPathName().toStdString(), error);
    if (error)
        return false;

    for (const auto& entry : it)
    {
        // Only what is a regular file itself: a link is not followed, and a
        // pipe or device would never end.
        const auto status = fs::symlink_status (entry.path(), error);
        if (error)
            return false;
        if (status.type() != fs::file_type::regular)
            continue;

        // With copy_options::none a file already in dest is an error and is not overwritten. After
        // a failure the files copied so far stay in dest, so false means an incomplete copy.
        const auto to = fs::path (dest.getFullPathName().toStdString()) / entry.path().filename();
        if (! fs::copy_file (entry.path(), to, fs::copy_options::none, error) || error)
            return false;
    }
    return true;
}

juce::String withMutedNote (const KelvaneAudioProcessor& processor, juce::String note)
{
    zarn::domain::StepSet audible = 0;
    {
        // Slot, pattern and mutes are read under one lock so that they belong together; the text
        // is built after it is released.
        const juce::ScopedLock sl (processor.sessionLock);
        const auto slot = processor.getCurrentSlot();
        audible = zarn::domain::audibleMutes (processor.getPattern(), (zarn::domain::StepSet) processor.getStepMutes (slot).to_ulong());
    }
    if (audible == 0)
        return note;

    juce::StringArray steps;
    for (int k = 0; k < 16; ++k)
        if ((audible >> k) & 1)
            steps.add (juce::String (k + 1));

    auto text = "Muted steps (" + steps.joinIntoString (", ") + ") are saved as rests, as you hear them; in Kelvane they stay muted.";
    if (note.isNotEmpty())
        text << "\n\n"
             << note;
    return text;
}

juce::String listProblems (const std::vector<std::string>& notes)
{
    juce::String text;
    for (const auto& n : notes)
        text << "\n- " << juce::String (n);
    return text;
}

} // namespace zarn::pagefiles
