#pragma once

#include "state/SettingsFile.h"

#include <functional>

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

/** Reads the file again, dropping keys that another instance removed. When the
    file cannot be read, the values in memory are kept: the file is moved
    aside (SettingsFile::reload) and they are saved in its place. Returns
    whether it read. */
bool reloadSettings (SettingsFile& settings);

/** Under the file's lock (waited for at most 5 s; a stuck instance must not
    keep a change from being saved, so after that it goes ahead without it):
    reloads, applies change, and saves at once when anything changed. Returns
    false when the file could not be saved. */
bool writeSettings (SettingsFile& settings, const std::function<void (SettingsFile&)>& change);

/** writeSettings for one value. */
bool setSetting (SettingsFile& settings, const juce::String& key, const juce::var& value);

/** A switch as the framework writes it ("1"/"0", or "true"/"false", either
    case); anything else, a missing key included, gives `defaultValue`. */
[[nodiscard]] bool boolSetting (const SettingsFile& settings, const juce::String& key, bool defaultValue);

} // namespace zarn::folders
