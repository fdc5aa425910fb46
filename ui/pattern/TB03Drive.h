#pragma once

// The TB-03's USB drive: finding it among the mounted file systems, and
// ejecting it so the unit can load its BACKUP folder.
//
// The drive is found in the mount table (/proc/self/mounts): a mount point
// whose folder is named "TB-03", or one mounted from /dev/disk/by-label/TB-03,
// that holds a folder BACKUP. Ejecting runs the desktop's disk tool
// ("udisksctl unmount -b <device>", then "udisksctl power-off -b <device>"),
// each started with an argument list, never through a shell; whether it
// worked is judged from the mount table alone.
//
// A drive is known by its file system, not only by where it is mounted and
// from which device: a USB stick plugged in again, or another one put in its
// place, often gets the same device number and mount point.
//
// `find` and `isMounted` are quick file reads for the message thread. The
// ejector runs the tool on a thread of its own and reports on the message
// thread.

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::tb03drive
{
/** Where the search and the eject look. Tests point them at fixtures. */
struct Places
{
    juce::File mounts { "/proc/self/mounts" };
    juce::File byLabel { "/dev/disk/by-label" };
    /** When set, only a drive mounted inside this folder counts. Tests that
        mount a drive of their own in the machine's real mount table set it,
        so that no other TB-03 on the machine (the unit's own drive) is ever
        found, written to or ejected by them. */
    juce::File onlyWithin;
    /** The disk tool, found on the PATH. */
    juce::String ejectTool { "udisksctl" };
    /** How long the tool may take in all, and how long the mount point may
        take to leave the mount table after it. */
    int toolTimeoutMs = 20000;
    int goneWithinMs = 2000;
};

/** One line of the mount table: what is mounted and where. */
struct Mount
{
    juce::String device;
    juce::String mountPoint;
};

/** What tells one mounted file system from another, as any user can read
    it from a folder on it. Two FAT file systems on the same device differ
    only in their volume serial, which the FAT driver gives through an ioctl;
    the kernel's file-system id tells others apart by their UUID (ext2/3/4,
    XFS, Btrfs), and on FAT is made from the device number alone. */
struct FileSystem
{
    std::uint64_t device = 0; ///< st_dev of the folder
    std::int64_t type = 0; ///< the file system's kind (statfs f_type)
    std::array<int, 2> id {}; ///< statfs f_fsid
    std::optional<std::uint32_t> volumeSerial; ///< FAT only

    [[nodiscard]] bool operator== (const FileSystem&) const = default;
};

/** The file system that holds folder, or none when it cannot be opened. */
[[nodiscard]] std::optional<FileSystem> fileSystemOf (const juce::File& folder);

/** A mounted TB-03: its BACKUP folder, the mount point holding it, the
    device mounted there and the file system found there. */
struct Drive
{
    juce::File backup;
    juce::File mountPoint;
    juce::String device;
    std::optional<FileSystem> fileSystem;
};

/** A field of the mount table with its escapes decoded: the kernel writes a
    space, tab, line feed and backslash as "\040", "\011", "\012", "\134". */
[[nodiscard]] juce::String decodeMountField (const std::string& field);

/** Every line of a mount table; an unreadable table gives none. */
[[nodiscard]] std::vector<Mount> readMounts (const juce::File& mountsFile);

/** The first mount of the table that is a TB-03 drive holding BACKUP. */
[[nodiscard]] std::optional<Drive> find (const Places&);

/** Whether anything is mounted at mountPoint. */
[[nodiscard]] bool isMounted (const Places&, const juce::File& mountPoint);

/** Ejects one drive off the message thread. `done (ejected)` comes on the
    message thread once the drive's mount point has left the mount table (true)
    or the wait is over (false); never after the ejector is destroyed. The
    destructor stops a running tool and waits for the thread. */
class Ejector final : private juce::Thread
{
public:
    Ejector (Places, Drive, std::function<void (bool)> done);
    ~Ejector() override;

    void start();
    [[nodiscard]] bool running() const { return isThreadRunning(); }

private:
    void run() override;
    /** Runs the tool with one verb on the device; false when it could not
        be started or had to be stopped. */
    bool runTool (const juce::String& verb, juce::uint32 deadline);
    bool goneWithin (int ms);

    struct Answer
    {
        std::function<void (bool)> done;
        bool cancelled = false; // message thread only
    };

    Places places;
    Drive drive;
    std::shared_ptr<Answer> answer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ejector)
};

} // namespace zarn::tb03drive
