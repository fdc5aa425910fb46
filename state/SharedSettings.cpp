#include "SharedSettings.h"

#include "state/Log.h"
#include <mutex>

namespace zarn::folders
{
namespace
{

    constexpr int lockWaitMs = 5000;

    // The inter-process lock is a record lock on a file, which never excludes
    // another holder in the same process (and is dropped when any descriptor
    // of that file closes), so instances in one process queue here first.
    std::mutex& writersInThisProcess()
    {
        static std::mutex writers;
        return writers;
    }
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
    const std::lock_guard<std::mutex> inThisProcess (writersInThisProcess());

    const auto file = settings.getFile();
    juce::InterProcessLock lock (settingsLockName (file));
    const bool locked = lock.enter (lockWaitMs);
    if (! locked)
        logging::compose ("Settings: another Kelvane held the lock of " + file.getFullPathName() + " for 5 s; written without it");

    reloadSettings (settings);
    if (change != nullptr)
        change (settings);

    const bool saved = settings.saveIfNeeded();
    if (! saved)
        logging::compose ("Settings: could not save " + file.getFullPathName());

    if (locked)
        lock.exit();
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
