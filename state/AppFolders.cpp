#include "AppFolders.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "state/Log.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zarn::folders
{
namespace
{

    juce::File configHome()
    {
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        if (juce::File::isAbsolutePath (xdg))
            return juce::File (xdg);
        return juce::File ("~/.config");
    }

    // The framework places a settings file on Linux under ~/<folder name>, so
    // the support folder is given to it as an absolute path (which it takes as
    // it stands); elsewhere its own placement is the right one.
    juce::String supportFolderName()
    {
       #if JUCE_LINUX || JUCE_BSD
        return configHome().getChildFile ("Orvenel").getChildFile ("Kelvane").getFullPathName();
       #else
        return "Orvenel/Kelvane";
       #endif
    }

    juce::PropertiesFile::Options options (const juce::String& folderName, const juce::String& applicationName)
    {
        juce::PropertiesFile::Options o;
        o.applicationName = applicationName;
        o.filenameSuffix = ".settings";
        o.folderName = folderName;
        o.osxLibrarySubFolder = "Application Support";
        o.commonToAllUsers = false;
        o.ignoreCaseOfKeyNames = false;
        o.doNotSave = false;
        o.millisecondsBeforeSaving = 3000;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.processLock = nullptr;
        return o;
    }

    juce::File supportFolderPath()
    {
        return options (supportFolderName(), "Kelvane").getDefaultFile().getParentDirectory();
    }

    /** The system's reason as a phrase inside a sentence. */
    juce::String lowerFirst (const juce::String& text)
    {
        return text.substring (0, 1).toLowerCase() + text.substring (1);
    }

    juce::int64 sizeOf (const juce::File& file)
    {
        return file.existsAsFile() ? file.getSize() : 0;
    }

    void moveOne (const juce::File& from, const juce::File& to, juce::StringArray& lines)
    {
        if (! from.existsAsFile())
            return;

        const auto fromPath = from.getFullPathName();
        const auto toPath = to.getFullPathName();

        if (to.exists())
        {
            lines.add ("Settings move: " + toPath + " is there already; " + fromPath + " left where it is");
            return;
        }

        if (from.moveFileTo (to))
        {
            lines.add ("Settings moved: " + fromPath + " -> " + toPath);
            return;
        }

        if (from.copyFileTo (to) && sizeOf (from) == sizeOf (to))
        {
            from.deleteFile();
            lines.add ("Settings copied (then the original removed): " + fromPath + " -> " + toPath);
            return;
        }

        // A failed or short copy must not stand in for the settings: the
        // framework starts a new file, and the old one stays where it was.
        to.deleteFile();
        lines.add ("Settings move failed: " + fromPath + " -> " + toPath + "; the original is kept, and a new one is started");
    }

    // Only a folder that holds nothing at all goes: hidden entries count, so a
    // file the user keeps there is never deleted with it.
    void removeIfEmpty (const juce::File& folder, juce::StringArray& lines)
    {
        if (! folder.isDirectory())
            return;

        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0)
            return;

        if (folder.deleteFile()) // rmdir: refuses a folder that filled up meanwhile
            lines.add ("Settings move: the old folder " + folder.getFullPathName() + " was empty and is gone");
    }
} // namespace

juce::String makeFolder (const juce::File& dir)
{
    const auto made = dir.createDirectory();
    if (made.wasOk() && dir.isDirectory())
        return {};

    // The reason a user can act on: a file where a folder must go (the
    // system only says that something exists there).
    for (auto place = dir;; place = place.getParentDirectory())
    {
        if (place.existsAsFile())
            return "could not make the folder " + dir.getFullPathName() + " (" + place.getFullPathName() + " is a file, not a folder)";
        if (place.getParentDirectory() == place)
            break;
    }

    const auto why = lowerFirst (made.failed() ? made.getErrorMessage() : juce::String ("it is not there after it was made"));
    return "could not make the folder " + dir.getFullPathName() + " (" + why + ")";
}

juce::File support()
{
    const auto folder = supportFolderPath();
    folder.createDirectory();
    return folder;
}

juce::PropertiesFile::Options settingsOptions (const juce::String& applicationName)
{
    return options (supportFolderName(), applicationName);
}

OldPlaces oldPlaces()
{
    return { options ("Kelvane/Data", "Kelvane").getDefaultFile().getParentDirectory(),
             options ({}, "Kelvane").getDefaultFile() };
}

juce::StringArray moveOldFiles (const MoveSetup& setup, std::atomic<bool>& done)
{
    juce::StringArray lines;

    if (done.exchange (true))
        return lines;

    juce::InterProcessLock lock (setup.lockName);
    if (! lock.enter (setup.lockWaitMs))
    {
        lines.add ("Settings move: another Kelvane held the lock for 5 s; not moved this time");
        done = false;
        return lines;
    }

    const auto& supportFolder = setup.supportFolder;
    supportFolder.createDirectory();

    const auto& dataFolder = setup.from.dataFolder;
    if (dataFolder.isDirectory())
        for (const auto& file : dataFolder.findChildFiles (juce::File::findFiles, false, "*"))
            if (! file.isHidden())
                moveOne (file, supportFolder.getChildFile (file.getFileName()), lines);

    moveOne (setup.from.standaloneSettings, supportFolder.getChildFile ("Standalone.settings"), lines);

    removeIfEmpty (dataFolder, lines);
    removeIfEmpty (dataFolder.getParentDirectory(), lines);

    lock.exit();
    return lines;
}

namespace
{
/** Renames without ever replacing: renameat2's no-replace where the file
    system has it, else a hard link and the old name's removal, else (a file
    system with neither, as some network and FUSE mounts are) the name is
    first taken by an empty file made exclusively, which the rename then
    replaces: only that file of its own. False with errno EEXIST when a file
    is at `to`. */
bool renameNoReplace (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName().toStdString();
    const auto toPath = to.getFullPathName().toStdString();
    if (::renameat2 (AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link (fromPath.c_str(), toPath.c_str()) == 0)
        return ::unlink (fromPath.c_str()) == 0;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;

    const int taken = ::open (toPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (taken < 0)
        return false;
    struct stat own = {};
    const bool known = ::fstat (taken, &own) == 0;
    ::close (taken);
    if (::rename (fromPath.c_str(), toPath.c_str()) == 0)
        return true;

    // Only the empty file made here is taken away again.
    const auto failure = errno;
    struct stat now = {};
    if (known && ::lstat (toPath.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino && now.st_size == 0)
        ::unlink (toPath.c_str());
    errno = failure;
    return false;
}

/** Where a chain of symbolic links that begins at `file` ends (the file
    itself when it is no link), whether or not a file is there yet: each
    link's target is taken from its own folder, as the system takes it.
    `problem` says why there is no end (a loop of links, a link that cannot
    be read). */
struct LinkEnd
{
    juce::File file;
    juce::String problem;
};

LinkEnd linkEnd (const juce::File& file)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path (file.getFullPathName().toStdString());
    // The system gives up after 40 links in a row; so does this.
    for (int hops = 0; hops <= 40; ++hops)
    {
        if (! fs::is_symlink (fs::symlink_status (path, error)))
            return { hops == 0 ? file : juce::File (juce::String::fromUTF8 (path.c_str())), {} };

        auto target = fs::read_symlink (path, error);
        if (error)
            return { {}, "it is a link that cannot be read: " + lowerFirst (juce::String (error.message())) };
        if (target.is_relative())
            target = path.parent_path() / target;

        // The target's folder as the system finds it (through links and
        // ".."), even where the file is not there yet.
        const auto folder = fs::weakly_canonical (target.parent_path(), error);
        path = (error ? target.parent_path() : folder) / target.filename();
    }
    return { {}, "it is a link, and the links it leads to go round in a circle" };
}

/** Why a write could not go where `named` leads, or empty when it can: the
    end of its links (a link to a file not there yet included, so that the
    link stays and the file it names is made) in a folder that is there. */
juce::String writtenThrough (const juce::File& named, juce::File& end)
{
    const auto resolved = linkEnd (named);
    if (resolved.problem.isNotEmpty())
        return resolved.problem;
    end = resolved.file;
    if (end.isDirectory())
        return end == named ? "a folder is in its place" : "it is a link to " + end.getFullPathName() + ", which is a folder";
    // A folder is never made at the far end of a link: it may be a drive
    // that is not mounted now.
    if (end != named && ! end.getParentDirectory().isDirectory())
        return "it is a link to " + end.getFullPathName() + ", and the folder " + end.getParentDirectory().getFullPathName() + " is not there";
    return {};
}

/** The system's reason as a phrase inside a sentence. */
juce::String reasonOf (int error)
{
    return lowerFirst (juce::String (std::strerror (error)));
}

/** Writes through `write` beside the file under a hidden name, checks the
    size on disk and only then puts it in the file's place: over a file there
    when `mayReplace`, else never (false when a file came there meanwhile).
    A file replaced keeps its permissions (a settings file of mode 600 stays
    private), and a link keeps pointing where it did: the file it points to
    is replaced, or made when it is not there yet. On failure `why` (when
    given) says what went wrong, as a phrase. */
template <typename Write>
bool replaceChecked (const juce::File& named, Write&& write, bool mayReplace = true, juce::String* why = nullptr)
{
    const auto fail = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };

    if (named == juce::File())
        return fail ("no file was named");
    if (named.isDirectory())
        return fail ("a folder is in its place");

    // A write that must never replace anything does not follow a link: it
    // would make a file wherever the link points.
    auto file = named;
    if (mayReplace)
        if (const auto problem = writtenThrough (named, file); problem.isNotEmpty())
            return fail (problem);

    struct stat before = {};
    const bool replacing = ::stat (file.getFullPathName().toRawUTF8(), &before) == 0 && S_ISREG (before.st_mode);

    // A hidden name that no listing by extension takes for a finished file.
    const auto partial = file.getSiblingFile ("." + file.getFileName() + ".part").getNonexistentSibling (false);
    juce::TemporaryFile temp (file, partial);
    const auto folder = file.getParentDirectory().getFullPathName();

    juce::int64 written = 0;
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return fail ("could not write in the folder " + folder + ": " + lowerFirst (out.getStatus().getErrorMessage()));
        if (! write (out))
            return fail ("could not write all of it in the folder " + folder + ": is the disk full?");

        out.flush();
        if (out.getStatus().failed())
            return fail ("could not write all of it in the folder " + folder + ": " + lowerFirst (out.getStatus().getErrorMessage()));
        written = out.getPosition();
    }

    // A short write (a full disk, a size limit) is not always reported as an
    // error, so the size on disk is what counts.
    if (temp.getFile().getSize() != written)
        return fail ("could not write all of it in the folder " + folder + ": is the disk full?");

    if (replacing && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), before.st_mode & 07777) != 0)
        return fail ("could not give it the permissions of " + file.getFullPathName() + ": " + reasonOf (errno));

    if (! mayReplace)
        return renameNoReplace (temp.getFile(), file) || fail (reasonOf (errno));

    // The temporary file goes when this returns, whatever became of it.
    if (::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return fail ("could not put it in the place of " + file.getFullPathName() + ": " + reasonOf (errno));
    return true;
}
} // namespace

bool replaceWithText (const juce::File& file, const juce::String& text, juce::String* why)
{
    return replaceChecked (
        file, [&text] (juce::FileOutputStream& out)
        { return out.writeText (text, false, false, "\r\n"); },
        true,
        why);
}

namespace
{
auto bytesWriter (const void* data, std::size_t size)
{
    return [data, size] (juce::FileOutputStream& out)
    { return size == 0 || out.write (data, size); };
}
} // namespace

bool replaceWithData (const juce::File& file, const void* data, std::size_t size, juce::String* why)
{
    return replaceChecked (file, bytesWriter (data, size), true, why);
}

NewFile writeNewWithData (const juce::File& file, const void* data, std::size_t size)
{
    if (file.existsAsFile())
        return NewFile::alreadyThere;
    if (replaceChecked (file, bytesWriter (data, size), false))
        return NewFile::written;
    // Whatever stands there now is not this write's.
    return file.existsAsFile() ? NewFile::alreadyThere : NewFile::failed;
}

namespace
{
juce::CriticalSection noticeLock;
std::vector<FileNotice> notices;
std::set<juce::String> toldLeftInPlace;
std::set<juce::String> toldNotSaved;
} // namespace

juce::File keepAside (const juce::File& named)
{
    // What a link points to is what did not read: it goes aside in its own
    // folder, and the link stays, so that what is written later goes where
    // the link points (replaceChecked).
    const auto file = linkEnd (named).file;
    if (file == juce::File() || ! file.existsAsFile())
        return {};

    const auto stem = file.getFileNameWithoutExtension() + " (not read " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    for (int n = 1; n < 100; ++n)
    {
        const auto aside = file.getSiblingFile (stem + (n > 1 ? " " + juce::String (n) : juce::String()) + ")" + file.getFileExtension());
        if (renameNoReplace (file, aside))
            return aside;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void noteFileNotice (const juce::String& title, const juce::String& line)
{
    logging::compose (line);
    const juce::ScopedLock sl (noticeLock);
    notices.push_back ({ title, line });
}

std::vector<FileNotice> takeFileNotices()
{
    const juce::ScopedLock sl (noticeLock);
    return std::exchange (notices, {});
}

void noteKeptFile (const juce::String& line)
{
    noteFileNotice ("File kept aside", line);
}

juce::StringArray takeKeptFiles()
{
    juce::StringArray lines;
    for (const auto& notice : takeFileNotices())
        lines.add (notice.line);
    return lines;
}

Kept keepUnreadFile (const juce::File& file, const juce::String& what, const juce::String& why, const juce::String& then, const juce::String& notKept)
{
    const auto path = file.getFullPathName();
    const auto leftInPlace = [&] (const juce::String& couldNot, const juce::String& it)
    {
        // Every reload of the file comes here again: the user hears of it
        // once in this process.
        {
            const juce::ScopedLock sl (noticeLock);
            if (! toldLeftInPlace.insert (path).second)
                return Kept::inPlace;
        }
        noteFileNotice ("File not read", couldNot + ", so " + then + ". It is left as it is, and until you move or remove " + it + ", " + notKept + ".");
        return Kept::inPlace;
    };

    if (file.isDirectory())
        return leftInPlace ("Kelvane could not read " + what + " " + path + ": a folder is in its place", "that folder");
    if (! file.existsAsFile())
        return Kept::gone;

    const auto aside = keepAside (file);
    if (aside == juce::File())
    {
        const auto failure = errno;
        if (! file.existsAsFile())
            return Kept::gone;
        return leftInPlace ("Kelvane could not read " + what + " " + path + " (" + why + ") nor move it aside (" + lowerFirst (juce::String (std::strerror (failure))) + ")",
                            "it");
    }
    noteKeptFile ("Kelvane could not read " + what + " " + path + " (" + why + "), so " + then + ". The file is kept as it was: "
                  + aside.getFullPathName());
    return Kept::aside;
}

namespace
{
bool saveOwn (const OwnFile& own, const std::function<bool (juce::String*)>& write)
{
    const auto path = own.file.getFullPathName();
    juce::String why = makeFolder (own.file.getParentDirectory());
    if (why.isEmpty() && write (&why))
    {
        // Saved again: a later failure is told anew.
        const juce::ScopedLock sl (noticeLock);
        toldNotSaved.erase (toldNotSaved.lower_bound (path + "\t"), toldNotSaved.lower_bound (path + "\n"));
        return true;
    }

    logging::compose ("Not saved: " + path + " (" + why + ")");
    {
        // Every later save comes here again: the user hears of it once for
        // each reason.
        const juce::ScopedLock sl (noticeLock);
        if (! toldNotSaved.insert (path + "\t" + why).second)
            return false;
    }
    noteFileNotice ("Settings not saved", "Kelvane cannot save " + own.what + " " + path + " (" + why + "). It is left as it is, and " + own.notKept + ".");
    return false;
}
} // namespace

bool saveOwnFile (const OwnFile& own, const void* data, std::size_t size)
{
    return saveOwn (own, [&] (juce::String* why)
                    { return replaceWithData (own.file, data, size, why); });
}

bool saveOwnFile (const OwnFile& own, const juce::String& text)
{
    return saveOwn (own, [&] (juce::String* why)
                    { return replaceWithText (own.file, text, why); });
}

juce::String newerVersionOfFile (const juce::File& file, const juce::String& rootName, int readsUpTo, juce::int64 maxBytes)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return {};
    return newerVersionOf (xml::parseFile (file, maxBytes).root.get(), rootName, readsUpTo);
}

juce::String newerVersionOf (const juce::XmlElement* root, const juce::String& rootName, int readsUpTo)
{
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootName) || ! root->hasAttribute ("version"))
        return {};
    const auto version = root->getStringAttribute ("version");
    return text::leadingWholeNumber (version) > readsUpTo ? version : juce::String();
}

void moveOldFiles()
{
    static std::atomic<bool> movedInThisProcess { false };

    MoveSetup setup;
    setup.from = oldPlaces();
    setup.supportFolder = supportFolderPath();

    for (const auto& line : moveOldFiles (setup, movedInThisProcess))
        logging::compose (line);
}

} // namespace zarn::folders
