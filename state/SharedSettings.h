#pragma once

#include "state/SettingsFile.h"

#include <functional>
#include <memory>

/** Writing the processor's settings file, which every instance in every
    process shares.

    Each instance keeps its own SettingsFile on the one file. Saving an
    in-memory copy would drop whatever another instance saved since this one
    last read, so every change is written as one step under an inter-process
    lock: read the file again, apply the change, save at once. All changes to
    the file must go through writeSettings (or setSetting); a plain setValue on
    the SettingsFile would be saved later from a stale copy.

    Message thread (any one thread per SettingsFile); calls from several
    instances in one process are serialised as well, also between two
    binaries that each carry this code (the LV2 and the VST3 in one host). */
namespace zarn::folders
{
/** The name of the inter-process lock that guards writes of this settings
    file: one lock per file, so users and test homes do not share it. */
[[nodiscard]] juce::String settingsLockName (const juce::File& settingsFile);

/** One writer's turn at a settings file, held for the life of this object.
    The writers of the file take turns here, in any thread of any process,
    also between two binaries that each carry this code: an open file
    description lock on the framework's lock file of the file's lock name
    (settingsLockName) in `sharedFolder`, the folder where the framework keeps
    its lock files (/var/tmp, else /tmp), which also excludes the framework's
    own lock that an older Kelvane takes there.

    That folder is every user's: the lock file there is opened only when it is
    a plain file of this user's, never through a link (another user could
    have put a link to a file of this user's there, which the open would
    create or lock, or a file of their own, whose lock they could hold for
    ever). Where it is not, or cannot be made, the turn is taken on a hidden
    lock file beside the settings file instead, which every writer of this
    user finds in the same state. Waits at most `timeoutMs` for the turn. */
class SettingsWriterTurn final
{
public:
    /** What became of the turn. */
    enum class Outcome
    {
        held,
        busy, // another writer held it the whole wait
        noLockFile, // neither lock file could be opened
    };

    SettingsWriterTurn (const juce::File& settingsFile, int timeoutMs, const juce::File& sharedFolder = lockFolder());
    ~SettingsWriterTurn();

    SettingsWriterTurn (const SettingsWriterTurn&) = delete;
    SettingsWriterTurn& operator= (const SettingsWriterTurn&) = delete;

    [[nodiscard]] Outcome outcome() const noexcept { return result; }
    [[nodiscard]] bool isHeld() const noexcept { return result == Outcome::held; }
    /** The lock file the turn was taken (or waited for) on; none when
        neither could be opened. */
    [[nodiscard]] juce::File lockFile() const { return used; }

    /** Where the framework keeps its lock files: /var/tmp, else /tmp. */
    [[nodiscard]] static juce::File lockFolder();

private:
    Outcome result = Outcome::noLockFile;
    juce::File used;
#if JUCE_LINUX
    int descriptor = -1;
#else
    std::unique_ptr<juce::InterProcessLock> lock;
#endif
};

/** Reads the file again, dropping keys that another instance removed. A
    change this instance has not saved yet (its file could not be written)
    stays on top of what the file holds. When the file cannot be read, the
    values in memory are kept: the file is moved aside (SettingsFile::reload)
    and they are saved in its place. Returns whether it read. */
bool reloadSettings (SettingsFile& settings);

/** Under the file's lock (waited for at most 5 s; a stuck instance must not
    keep a change from being saved, so after that it goes ahead without it):
    reloads, applies change, and saves at once when anything changed. Returns
    false when the file could not be saved. */
bool writeSettings (SettingsFile& settings, const std::function<void (SettingsFile&)>& change);

/** writeSettings for one value. */
bool setSetting (SettingsFile& settings, const juce::String& key, const juce::var& value);

/** The setting that remembers the files a newer version wrote that the user
    was told of: one line per file, "<path>\t<size>\t<modified, ms>". */
inline constexpr const char* newerFilesToldKey = "newerFilesTold";

/** Tells the user of a file a newer version wrote (folders::newerVersionOf)
    with `line`, under "Saved by a newer Kelvane": once for the file as it
    stands (its path, size and time), remembered in the settings file so that
    the next starts of this version do not tell it again, and once in this
    process whatever the settings file can hold. */
void tellOnceOfNewerFile (SettingsFile& settings, const juce::File& file, const juce::String& line);

/** A switch as the framework writes it ("1"/"0", or "true"/"false", either
    case); anything else, a missing key included, gives `defaultValue`. */
[[nodiscard]] bool boolSetting (const SettingsFile& settings, const juce::String& key, bool defaultValue);

} // namespace zarn::folders
