#include "SharedSettings.h"

#include "state/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zarn::folders
{
namespace
{

constexpr int lockWaitMs = 5000;

/** The file behind the framework's inter-process lock of this name. */
juce::File frameworkLockFile (const juce::String& lockName)
{
    juce::File folder ("/var/tmp");
    if (! folder.isDirectory())
        folder = juce::File ("/tmp");
    return folder.getChildFile (lockName);
}

/** The writers of one settings file take turns here, in any thread of any
    process. The framework's inter-process lock is a record lock, which never
    excludes another holder in the same process (and is dropped when any
    descriptor of its file closes), and a mutex of this process would be one
    per binary: a host that loads the LV2 and the VST3 holds two copies of
    this code, which share no memory. So the turn is an open file description
    lock on the framework's lock file: it excludes every other open of the
    file, in this process or another, and the record lock that an older
    Kelvane takes there. Waits at most `timeoutMs`. */
class WriterTurn
{
public:
    WriterTurn (const juce::String& lockName, int timeoutMs)
    {
#if JUCE_LINUX
        const auto file = frameworkLockFile (lockName);
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return;

        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            if (::fcntl (descriptor, F_OFD_SETLK, &whole) == 0)
            {
                held = true;
                return;
            }
            if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() >= end)
                return;
            juce::Thread::sleep (10);
        }
#else
        lock = std::make_unique<juce::InterProcessLock> (lockName);
        held = lock->enter (timeoutMs);
#endif
    }

    /** Closing the file ends the turn. */
    ~WriterTurn()
    {
#if JUCE_LINUX
        if (descriptor >= 0)
            ::close (descriptor);
#else
        if (held)
            lock->exit();
#endif
    }

    WriterTurn (const WriterTurn&) = delete;
    WriterTurn& operator= (const WriterTurn&) = delete;

    [[nodiscard]] bool isHeld() const noexcept { return held; }

private:
#if JUCE_LINUX
    int descriptor = -1;
#else
    std::unique_ptr<juce::InterProcessLock> lock;
#endif
    bool held = false;
};
} // namespace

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
    values.clear();

    if (settings.reload())
        return true;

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
    const WriterTurn turn (settingsLockName (file), lockWaitMs);
    if (! turn.isHeld())
        logging::compose ("Settings: another Kelvane held the lock of " + file.getFullPathName() + " for 5 s; written without it");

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
