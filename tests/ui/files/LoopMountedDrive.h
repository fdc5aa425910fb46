#pragma once

// Real file-system images labelled TB-03, loop-mounted into the machine's real
// mount table: FAT as on the unit, ext2 where the kernel has no FAT (the
// search and the writes do not depend on the file system). Only where the
// machine lets the tests mount file systems (as root, with mkfs.vfat or
// mkfs.ext2); elsewhere the tests are skipped with a message. The page's
// search is held to the test's own folder, so no other drive on the machine
// (a real TB-03 among them) is ever found, written to or ejected; every
// image, loop device and mount is the test's own and goes with it.

#include "FilesFixture.h"

#include "ui/pattern/TB03Drive.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace zarn::uitest
{
class LoopMountedDrive : public FilesTest
{
protected:
    void TearDown() override
    {
        releaseDrives();
        if (elsewhere != juce::File())
            elsewhere.deleteRecursively();
        FilesTest::TearDown();
    }

    /** Unmounts every mount made here (the last first) and detaches every
        loop device attached here. */
    void releaseDrives()
    {
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            if (tb03drive::isMounted ({}, *it))
                run ({ "umount", it->getFullPathName() });
        mounted.clear();
        for (const auto& device : loops)
            run ({ "losetup", "-d", device });
        loops.clear();
    }

    static bool run (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        return p.start (command, juce::ChildProcess::wantStdErr) && p.waitForProcessToFinish (20000) && p.getExitCode() == 0;
    }

    /** What a command wrote, trimmed; empty when it failed. */
    static juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        if (! p.start (command, juce::ChildProcess::wantStdOut))
            return {};
        const auto out = p.readAllProcessOutput().trim();
        return p.waitForProcessToFinish (20000) && p.getExitCode() == 0 ? out : juce::String();
    }

    /** The ways to make a TB-03 file system, in the order they are tried.
        FAT images get a volume serial of their own each. No blocks are kept
        for root: a full drive is full to the tests too. */
    static std::vector<juce::StringArray> mkfsCommands()
    {
        const auto serial = juce::String::formatted ("%08x", (unsigned) juce::Random::getSystemRandom().nextInt());
        return { { "mkfs.vfat", "-n", "TB-03", "-i", serial }, { "mkfs.ext2", "-q", "-F", "-m", "0", "-L", "TB-03" } };
    }

    /** A new 8 MB image at `image` made by one of mkfsCommands. */
    static bool makeImage (const juce::StringArray& mkfs, const juce::File& image)
    {
        auto command = mkfs;
        command.add (image.getFullPathName());
        return run ({ "truncate", "-s", "8M", image.getFullPathName() }) && run (command);
    }

    /** An 8 MB image labelled TB-03, mounted at <folder>/TB-03 with a copy of
        the real BACKUP folder on it. Empty when mounted, else why not. */
    juce::String mountImage (const juce::File& folder, juce::File& mountPoint)
    {
        if (::geteuid() != 0)
            return "mounting a loop image needs root";
        const auto image = folder.getNonexistentChildFile ("tb03", ".img");
        mountPoint = folder.getChildFile ("TB-03");
        mountPoint.createDirectory();

        for (const auto& mkfs : mkfsCommands())
        {
            if (makeImage (mkfs, image) && run ({ "mount", "-o", "loop", image.getFullPathName(), mountPoint.getFullPathName() }))
            {
                mounted.push_back (mountPoint);
                images[mountPoint.getFullPathName()] = image;
                fileSystem = mkfs[0];
                copyOfBackup (mountPoint.getChildFile ("BACKUP"));
                return {};
            }
        }
        return "this machine does not allow loop mounts (or has neither mkfs.vfat nor mkfs.ext2)";
    }

    /** The page finds its own drive in the machine's mount table, saves slot
        1-A1 into it without a connect dialog, and ejects it. */
    void saveIntoAndEject (const juce::File& mountPoint)
    {
        page->drivePlaces = {};
        page->drivePlaces.onlyWithin = work;
        page->drivePlaces.goneWithinMs = 2000;
        const auto backup = mountPoint.getChildFile ("BACKUP");
        ASSERT_EQ (page->findTB03Drive(), backup);

        processor->setSlotPattern (0, kelvane::test::patternFrom ("24a - 31 . 36s 24"), "Draw");
        page->saveToTB03Backup();
        EXPECT_EQ (dialog(), nullptr);
        answerMenu (1);
        EXPECT_EQ (dialogTitle(), "Save to the TB-03?");

        // The disk tool here unmounts the loop device it is given.
        auto tool = work.getChildFile ("disktool");
        tool.replaceWithText ("#!/bin/sh\nif [ \"$1\" = unmount ]; then exec umount \"$3\"; fi\nexit 0\n", false, false, "\n");
        tool.setExecutePermission (true);
        page->drivePlaces.ejectTool = tool.getFullPathName();

        answerDialog (0);
        ASSERT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
        const auto written = zarn::fileformat::readTB03 (contentOf (backup.getChildFile ("TB03_PTN1_01.PRM")));
        ASSERT_TRUE (written.pattern.has_value());
        EXPECT_EQ (kelvane::test::textOf (*written.pattern), "24a - 31 . 36s 24");

        answerDialog (0);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return dialog() != nullptr; },
                                      25000));
        EXPECT_EQ (dialogTitle(), "TB-03 ejected: now load the patterns");
        EXPECT_FALSE (tb03drive::isMounted (page->drivePlaces, mountPoint));
    }

    /** Every file under `folder`, with its bytes. */
    static std::map<juce::String, std::vector<uint8_t>> filesIn (const juce::File& folder)
    {
        std::map<juce::String, std::vector<uint8_t>> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
            files[f.getRelativePathFrom (folder)] = bytesOf (f);
        return files;
    }

    /** The names of the files that one of two folders' files holds and the
        other does not, or holds otherwise: short where whole maps are not. */
    static juce::StringArray differ (const std::map<juce::String, std::vector<uint8_t>>& a, const std::map<juce::String, std::vector<uint8_t>>& b)
    {
        juce::StringArray names;
        for (const auto& [name, bytes] : a)
            if (const auto it = b.find (name); it == b.end() || it->second != bytes)
                names.add (name);
        for (const auto& [name, bytes] : b)
            if (! a.contains (name))
                names.add (name);
        return names;
    }

    /** The drive at mountPoint taken away, as a user pulls the cable. */
    static void removeDrive (const juce::File& mountPoint) { ASSERT_TRUE (run ({ "umount", mountPoint.getFullPathName() })); }
    /** And plugged in again. */
    void plugInAgain (const juce::File& mountPoint)
    {
        ASSERT_TRUE (run ({ "mount", "-o", "loop", images[mountPoint.getFullPathName()].getFullPathName(), mountPoint.getFullPathName() }));
    }

    /** An image mounted in the test's folder, the only drive the page looks
        for; its BACKUP folder in `backup`. Empty when mounted, else why not. */
    juce::String mountOwnDrive (juce::File& backup)
    {
        juce::File mountPoint;
        if (const auto why = mountImage (work, mountPoint); why.isNotEmpty())
            return why;
        page->drivePlaces = {};
        page->drivePlaces.onlyWithin = work;
        backup = mountPoint.getChildFile ("BACKUP");
        EXPECT_EQ (page->findTB03Drive(), backup);
        return {};
    }

    //==============================================================================
    // One device, two drives: the image on a loop device of the test's own
    // that stays attached while nothing is mounted from it, so that another
    // image can be put on the same device, as a USB stick plugged in again
    // (or another one in its place) gets the same device and mount point.

    /** A TB-03 image on a loop device of its own, mounted at <work>/TB-03
        with a copy of the real BACKUP folder; the page looks only there.
        Empty when mounted, else why not. */
    juce::String mountOnOwnLoopDevice (juce::File& backup)
    {
        if (::geteuid() != 0)
            return "mounting a loop image needs root";
        const auto image = work.getNonexistentChildFile ("first", ".img");
        const auto mountPoint = work.getChildFile ("TB-03");
        mountPoint.createDirectory();

        for (const auto& mkfs : mkfsCommands())
        {
            if (! makeImage (mkfs, image))
                continue;
            const auto device = outputOf ({ "losetup", "--find", "--show", image.getFullPathName() });
            if (device.isEmpty())
                return "no loop device could be attached";
            loops.push_back (device);
            if (run ({ "mount", device, mountPoint.getFullPathName() }))
            {
                mounted.push_back (mountPoint);
                loopDevice = device;
                fileSystem = mkfs[0];
                backup = copyOfBackup (mountPoint.getChildFile ("BACKUP"));
                page->drivePlaces = {};
                page->drivePlaces.onlyWithin = work;
                EXPECT_EQ (page->findTB03Drive(), backup);
                return {};
            }
            run ({ "losetup", "-d", device });
            loops.pop_back();
        }
        return "this machine does not allow loop mounts (or has neither mkfs.vfat nor mkfs.ext2)";
    }

    /** Another TB-03 image of the same kind of file system (a new one, with
        its own volume serial or UUID) holding a copy of the real BACKUP
        folder, changed by `edit`; what its BACKUP folder then holds goes in
        `files`. */
    juce::File anotherDriveImage (const std::function<void (const juce::File& backup)>& edit, std::map<juce::String, std::vector<uint8_t>>& files)
    {
        const auto image = work.getNonexistentChildFile ("other", ".img");
        const auto stage = work.getChildFile ("stage");
        stage.createDirectory();
        for (const auto& mkfs : mkfsCommands())
        {
            if (mkfs[0] != fileSystem)
                continue;
            EXPECT_TRUE (makeImage (mkfs, image));
            EXPECT_TRUE (run ({ "mount", "-o", "loop", image.getFullPathName(), stage.getFullPathName() }));
            const auto backup = copyOfBackup (stage.getChildFile ("BACKUP"));
            if (edit != nullptr)
                edit (backup);
            files = filesIn (backup);
            EXPECT_TRUE (run ({ "umount", stage.getFullPathName() }));
        }
        return image;
    }

    /** The drive at <work>/TB-03 unmounted, its image kept in `keepAs`, the
        other image put on the same loop device, and that mounted at the same
        place: the same device number and mount point, another file system. */
    void putOnTheSameDevice (const juce::File& other, const juce::File& keepAs)
    {
        const auto mountPoint = work.getChildFile ("TB-03");
        ASSERT_TRUE (run ({ "umount", mountPoint.getFullPathName() }));
        ASSERT_TRUE (run ({ "dd", "if=" + loopDevice, "of=" + keepAs.getFullPathName(), "bs=1M", "status=none" }));
        ASSERT_TRUE (run ({ "dd", "if=" + other.getFullPathName(), "of=" + loopDevice, "bs=1M", "conv=fsync", "status=none" }));
        ASSERT_TRUE (run ({ "mount", loopDevice, mountPoint.getFullPathName() }));
    }

    /** What the BACKUP folder of an image holds, read from a mount of it that
        nothing is written through. */
    std::map<juce::String, std::vector<uint8_t>> backupIn (const juce::File& image)
    {
        const auto look = work.getNonexistentChildFile ("look", {});
        look.createDirectory();
        if (! run ({ "mount", "-o", "loop,ro", image.getFullPathName(), look.getFullPathName() }))
        {
            ADD_FAILURE() << "could not look into " << image.getFullPathName();
            return {};
        }
        const auto files = filesIn (look.getChildFile ("BACKUP"));
        run ({ "umount", look.getFullPathName() });
        return files;
    }

    /** The drive's file system made read-only, or writable again. */
    static bool remount (const juce::File& mountPoint, bool readOnly)
    {
        return run ({ "mount", "-o", readOnly ? "remount,ro" : "remount,rw", mountPoint.getFullPathName() });
    }

    /** Another file fills the drive to its last block. */
    static void fillDrive (const juce::File& mountPoint)
    {
        const auto filler = mountPoint.getChildFile ("filler.bin");
        const auto fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        std::vector<char> chunk (65536, 'x');
        for (size_t size = chunk.size(); size > 0; size /= 2)
            while (::write (fd, chunk.data(), size) == (ssize_t) size)
            {
            }
        ::fsync (fd);
        ::close (fd);
    }

    std::vector<juce::File> mounted;
    std::vector<juce::String> loops;
    juce::String loopDevice;
    std::map<juce::String, juce::File> images;
    juce::String fileSystem;
    juce::File elsewhere;
};

} // namespace zarn::uitest
