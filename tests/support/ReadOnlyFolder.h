#pragma once

// A folder of the test's own made read-only for as long as this lives, in a
// way that holds for root too (root writes through a folder's mode): a
// read-only bind mount of the folder onto itself, else the immutable flag
// (chattr +i), else, for another user, its mode. Where none of them can be
// had (no right to mount, a file system without the flag), holds() is false
// and why() says so, for a test to skip with. Undone when it goes, so the
// test can remove the folder.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::test
{
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folder) : path (folder.getFullPathName().toStdString())
    {
        if (bindReadOnly() || makeImmutable() || takeWriteBits())
            return;
        how = none;
    }

    ~ReadOnlyFolder() { release(); }

    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;

    [[nodiscard]] bool holds() const noexcept { return how != none; }
    [[nodiscard]] std::string why() const { return "no way to make " + path + " read-only here: " + tried; }
    /** "a read-only bind mount", "the immutable flag", "its mode". */
    [[nodiscard]] std::string way() const
    {
        return how == bind ? "a read-only bind mount" : how == immutable ? "the immutable flag"
                                                    : how == mode        ? "its mode"
                                                                         : "none";
    }

    /** Writable again. */
    void release()
    {
        if (how == bind && ::umount2 (path.c_str(), 0) != 0)
            ::umount2 (path.c_str(), MNT_DETACH);
        if (how == immutable)
            setImmutable (false);
        if (how == mode)
            ::chmod (path.c_str(), 0700);
        how = none;
    }

private:
    enum How
    {
        none,
        bind,
        immutable,
        mode
    };

    /** Whether a file can no longer be made in the folder. */
    bool refusesWrites() const
    {
        const auto probe = path + "/.read-only-probe";
        const int fd = ::open (probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return true;
        ::close (fd);
        ::unlink (probe.c_str());
        return false;
    }

    void note (const char* what)
    {
        tried += std::string (tried.empty() ? "" : "; ") + what + " (" + std::strerror (errno) + ")";
    }

    bool bindReadOnly()
    {
        if (::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        {
            note ("bind mount");
            return false;
        }
        how = bind;
        if (::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 && refusesWrites())
            return true;
        note ("read-only remount");
        release();
        return false;
    }

    bool setImmutable (bool on)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close (fd);
        return done;
    }

    bool makeImmutable()
    {
        if (! setImmutable (true))
        {
            note ("immutable flag");
            return false;
        }
        how = immutable;
        if (refusesWrites())
            return true;
        release();
        return false;
    }

    bool takeWriteBits()
    {
        if (::geteuid() == 0 || ::chmod (path.c_str(), 0500) != 0)
        {
            note ("mode 500");
            return false;
        }
        how = mode;
        if (refusesWrites())
            return true;
        release();
        return false;
    }

    std::string path;
    std::string tried;
    How how = none;
};

} // namespace zarn::test
