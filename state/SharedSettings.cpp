#include "SharedSettings.h"

#include "state/AppFolders.h"
#include "state/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>

namespace zarn::folders
{
namespace
{

constexpr int lockWaitMs = 5000;

#if JUCE_LINUX
/** Opens a lock file for a turn: made when missing (readable by all, as the
    framework makes its lock files), never through a link, and kept only
    when it is a plain file of this user's. -1 otherwise. */
int openLockFile (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return -1;

    struct stat status = {};
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_uid != ::geteuid())
    {
        ::close (descriptor);
        return -1;
    }
    return descriptor;
}
#endif
} // namespace

juce::File SettingsWriterTurn::lockFolder()
{
    juce::File folder ("/var/tmp");
    if (! folder.isDirectory())
        folder = juce::File ("/tmp");
    return folder;
}

SettingsWriterTurn::SettingsWriterTurn (const juce::File& settingsFile, int timeoutMs, const juce::File& sharedFolder)
{
    const auto lockName = settingsLockName (settingsFile);
#if JUCE_LINUX
    // The framework's inter-process lock is a record lock, which never
    // excludes another holder in the same process (and is dropped when any
    // descriptor of its file closes), and a mutex of this process would be
    // one per binary: a host that loads the LV2 and the VST3 holds two copies
    // of this code, which share no memory. An open file description lock
    // excludes every other open of the file, in this process or another.
    used = sharedFolder.getChildFile (lockName);
    descriptor = openLockFile (used);
    if (descriptor < 0)
    {
        const auto folder = settingsFile.getParentDirectory();
        folder.createDirectory();
        used = folder.getChildFile ("." + settingsFile.getFileName() + ".lock");
        descriptor = openLockFile (used);
    }
    if (descriptor < 0)
    {
        used = juce::File();
        return;
    }

    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    result = Outcome::busy;
    for (;;)
    {
        if (::fcntl (descriptor, F_OFD_SETLK, &whole) == 0)
        {
            result = Outcome::held;
            return;
        }
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() >= end)
            return;
        juce::Thread::sleep (10);
    }
#else
    juce::ignoreUnused (sharedFolder);
    used = juce::File();
    lock = std::make_unique<juce::InterProcessLock> (lockName);
    result = lock->enter (timeoutMs) ? Outcome::held : Outcome::busy;
#endif
}

SettingsWriterTurn::~SettingsWriterTurn()
{
    // Closing the file ends the turn.
#if JUCE_LINUX
    if (descriptor >= 0)
        ::close (descriptor);
#else
    if (result == Outcome::held)
        lock->exit();
#endif
}

juce::String settingsLockName (const juce::File& settingsFile)
{
    return "Orvenel_Kelvane_Settings_" + juce::String::toHexString (settingsFile.getFullPathName().hashCode64());
}

bool reloadSettings (SettingsFile& settings)
{
    const juce::ScopedLock sl (settings.getLock());

    // The framework's reload only adds what the file holds; start empty so a
    // key another instance removed goes here too.
    auto& values = settings.getAllProperties();
    const auto before = values;
    const auto unsaved = settings.needsToBeSaved();
    const auto base = settings.valuesOnDisk();
    values.clear();

    if (settings.reload())
    {
        // Changes that could not be saved yet (a folder that may not be
        // written) stay on top of what the file holds, until a save can
        // write them.
        if (unsaved)
        {
            for (int i = 0; i < before.size(); ++i)
            {
                const auto& key = before.getAllKeys()[i];
                const auto& value = before.getAllValues()[i];
                if (! base.containsKey (key) || base[key] != value)
                    values.set (key, value);
            }
            for (const auto& key : base.getAllKeys())
                if (! before.containsKey (key))
                    values.remove (juce::StringRef (key));
        }
        return true;
    }

    values = before;

    // The file was moved aside: what this instance knows takes its place at
    // once, so that the next reload does not take the missing file for an
    // empty one.
    if (! settings.getFile().exists() && ! before.getAllKeys().isEmpty())
        settings.save();
    return false;
}

bool writeSettings (SettingsFile& settings, const std::function<void (SettingsFile&)>& change)
{
    const auto file = settings.getFile();
    const SettingsWriterTurn turn (file, lockWaitMs);
    if (turn.outcome() == SettingsWriterTurn::Outcome::busy)
        logging::compose ("Settings: another Kelvane held the lock of " + file.getFullPathName() + " for 5 s; written without it");
    else if (turn.outcome() == SettingsWriterTurn::Outcome::noLockFile)
        logging::compose ("Settings: no lock file could be opened for " + file.getFullPathName() + "; written without it");

    reloadSettings (settings);
    if (change != nullptr)
        change (settings);

    const bool saved = settings.saveIfNeeded();
    if (! saved)
        logging::compose ("Settings: could not save " + file.getFullPathName());

    return saved;
}

bool setSetting (SettingsFile& settings, const juce::String& key, const juce::var& value)
{
    return writeSettings (settings, [&] (SettingsFile& s) { s.setValue (key, value); });
}

void tellOnceOfNewerFile (SettingsFile& settings, const juce::File& file, const juce::String& line)
{
    // The file as it stands: told again only once the newer version has
    // written it anew.
    const auto stamp = file.getFullPathName() + "\t" + juce::String (file.getSize()) + "\t" + juce::String (file.getLastModificationTime().toMilliseconds());

    static juce::CriticalSection toldLock;
    static std::set<juce::String> toldInThisProcess;
    {
        const juce::ScopedLock sl (toldLock);
        if (! toldInThisProcess.insert (stamp).second)
            return;
    }

    bool toldBefore = false;
    writeSettings (settings, [&] (SettingsFile& s)
                   {
                       auto told = juce::StringArray::fromLines (s.getValue (newerFilesToldKey));
                       told.removeEmptyStrings();
                       if (told.contains (stamp))
                       {
                           toldBefore = true;
                           return;
                       }
                       // One line per file, for the last few files.
                       for (int i = told.size(); --i >= 0;)
                           if (told[i].upToFirstOccurrenceOf ("\t", false, false) == file.getFullPathName())
                               told.remove (i);
                       told.add (stamp);
                       told.removeRange (0, told.size() - 8);
                       s.setValue (newerFilesToldKey, told.joinIntoString ("\n"));
                   });
    if (! toldBefore)
        noteFileNotice ("Saved by a newer Kelvane", line);
}

bool boolSetting (const SettingsFile& settings, const juce::String& key, bool defaultValue)
{
    const auto text = settings.getValue (key).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return defaultValue;
}

} // namespace zarn::folders
