/*
 * Picks the unit's drive out of the mount table, then unmounts it and powers it off on a
 * background thread. find turns decoded table lines into a Drive, and an Ejector takes such a
 * Drive; start launches run, which calls the disk tool and then polls the table until the mount
 * point is gone. The result returns through callAsync in a shared Answer that can outlive the
 * Ejector. Its cancelled flag is a plain bool, so the Ejector must be destroyed on the message
 * thread.
 */
#include "ui/pattern/TB03Drive.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/msdos_fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zarn::tb03drive
{
namespace
{
bool isOctalDigit (char c) { return c >= '0' && c <= '7'; }

/** True when both paths name the same existing file once every link is
        followed. */
bool sameNode (const juce::String& a, const juce::String& b)
{
    std::error_code ea, eb;
    const auto ca = std::filesystem::canonical (a.toStdString(), ea);
    const auto cb = std::filesystem::canonical (b.toStdString(), eb);
    // Two failed lookups both give an empty path, so the errors are checked before the paths are
    // compared.
    return ! ea && ! eb && ca == cb;
}

bool isTB03Mount (const Mount& m, const juce::File& labelLink)
{
    if (juce::File (m.mountPoint).getFileName().equalsIgnoreCase ("TB-03"))
        return true;
    // The text match works even when the link can't be resolved; sameNode covers a table that
    // lists the node the link points to.
    return m.device == labelLink.getFullPathName() || sameNode (m.device, labelLink.getFullPathName());
}
} // namespace

juce::String decodeMountField (const std::string& field)
{
    std::string out;
    out.reserve (field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        // A first digit of at most 3 keeps the value within one byte (\377 is 255). A cut-off or
        // malformed escape is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && isOctalDigit (field[i + 1]) && isOctalDigit (field[i + 2]) && isOctalDigit (field[i + 3]))
        {
            // For "\040" this gives 0 | 4 << 3 | 0 = 32, a space.
            out += (char) (((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            out += field[i];
        }
    }
    // Converted only once the bytes are complete, since a UTF-8 character can span several of
    // them.
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

std::optional<FileSystem> fileSystemOf (const juce::File& folder)
{
    // Non-blocking: a folder is never a device or a pipe, but the path
    // could name one by now.
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    std::optional<FileSystem> result;
    struct stat info = {};
    struct statfs volume = {};
    // Both calls use the one descriptor, so they describe the same folder even if the path is
    // remounted meanwhile.
    if (::fstat (fd, &info) == 0 && ::fstatfs (fd, &volume) == 0)
    {
        FileSystem fs;
        fs.device = (std::uint64_t) info.st_dev;
        fs.type = (std::int64_t) volume.f_type;
        fs.id = { volume.f_fsid.__val[0], volume.f_fsid.__val[1] };
        // Any other file system refuses the ioctl (ENOTTY).
        if (std::uint32_t serial = 0; ::ioctl (fd, FAT_IOCTL_GET_VOLUME_ID, &serial) == 0)
            fs.volumeSerial = serial;
        result = fs;
    }
    ::close (fd);
    return result;
}

std::vector<Mount> readMounts (const juce::File& mountsFile)
{
    // Read as a stream: the kernel's table reports a size of 0.
    std::vector<Mount> mounts;
    std::ifstream in (mountsFile.getFullPathName().toStdString());
    std::string line;
    while (std::getline (in, line))
    {
        // Split before decoding: an escaped space keeps a mount point in one field, where a
        // decoded one would cut it short.
        std::istringstream fields (line);
        std::string device, mountPoint;
        if (fields >> device >> mountPoint)
            mounts.push_back ({ decodeMountField (device), decodeMountField (mountPoint) });
    }
    return mounts;
}

std::optional<Drive> find (const Places& places)
{
    const auto labelLink = places.byLabel.getChildFile ("TB-03");
    for (const auto& m : readMounts (places.mounts))
    {
        // The absolute path test comes first because isTB03Mount builds a juce::File, which
        // expects one.
        if (! juce::File::isAbsolutePath (m.mountPoint) || ! isTB03Mount (m, labelLink))
            continue;
        const juce::File mountPoint (m.mountPoint);
        if (places.onlyWithin != juce::File() && ! mountPoint.isAChildOf (places.onlyWithin))
            continue;
        const auto backup = mountPoint.getChildFile ("BACKUP");
        // A match without BACKUP doesn't end the search; later lines still get their turn.
        if (backup.isDirectory())
            return Drive { backup, mountPoint, m.device, fileSystemOf (mountPoint) };
    }
    return std::nullopt;
}

bool isMounted (const Places& places, const juce::File& mountPoint)
{
    for (const auto& m : readMounts (places.mounts))
        if (juce::File::isAbsolutePath (m.mountPoint) && juce::File (m.mountPoint) == mountPoint)
            return true;
    return false;
}

//==============================================================================
Ejector::Ejector (Places p, Drive d, std::function<void (bool)> done)
    : juce::Thread ("Kelvane TB-03 eject"),
      places (std::move (p)),
      drive (std::move (d)),
      answer (std::make_shared<Answer>())
{
    answer->done = std::move (done);
}

Ejector::~Ejector()
{
    // Set before the thread stops, so a callback already queued does nothing when it runs.
    answer->cancelled = true;
    signalThreadShouldExit();
    // The limit exceeds both waits of run together, because stopThread kills a thread that
    // overruns it.
    stopThread (places.toolTimeoutMs + places.goneWithinMs + 1000);
}

void Ejector::start()
{
    startThread();
}

bool Ejector::runTool (const juce::String& verb, juce::uint32 deadline)
{
    // No output is wanted: the framework sends it to /dev/null, so a tool
    // that writes much can never block on a full pipe.
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { places.ejectTool, verb, "-b", drive.device }, 0))
        return false;

    while (tool.isRunning())
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounter() >= deadline)
        {
            tool.kill();
            return false;
        }
        // Short waits let an exit request or the deadline be noticed within about 20 ms.
        tool.waitForProcessToFinish (20);
    }
    // True means only that the tool ended by itself; its exit code isn't read.
    return true;
}

bool Ejector::goneWithin (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (ms, 0);
    for (;;)
    {
        // Checked before the time limit, so the table is read at least once even when ms is 0.
        if (! isMounted (places, drive.mountPoint))
            return true;
        if (threadShouldExit() || juce::Time::getMillisecondCounter() >= until)
            return false;
        wait (juce::jmin (100, ms));
    }
}

void Ejector::run()
{
    // One deadline serves both verbs: with 20000 ms, an unmount taking 15000 leaves 5000 for
    // power-off.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (places.toolTimeoutMs, 0);

    // Powering off only makes sense once nothing is mounted from the device.
    if (runTool ("unmount", deadline) && ! isMounted (places, drive.mountPoint))
        runTool ("power-off", deadline);

    // Reached even if the tool failed, since the mount may have gone anyway.
    const auto ejected = goneWithin (places.goneWithinMs);
    if (threadShouldExit())
        return;

    juce::MessageManager::callAsync ([a = answer, ejected]
                                     {
                                         if (! a->cancelled && a->done)
                                             a->done (ejected); });
}

} // namespace zarn::tb03drive
