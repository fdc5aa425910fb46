// The shared settings file's writer as a plug-in binary carries it: a module
// with its own copy of the program's code and of the framework, exporting
// nothing but the function below. A test loads two copies of it into its
// process, as a host loads the LV2 and the VST3 of one plug-in: they share no
// memory, as two plug-in binaries in one host process share none.
//
//   int kelvanePeerSet (const char* settingsFile, const char* prefix, int count)
//       on a thread of the caller's, with a message manager of the module's
//       own: writes <count> values, "<prefix><i>" = i, each as its own
//       change; 0 when every one was saved.

#include "state/AppFolders.h"
#include "state/SharedSettings.h"

extern "C" __attribute__ ((visibility ("default"))) int kelvanePeerSet (const char* settingsFile, const char* prefix, int count)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    zarn::folders::SettingsFile settings (juce::File (juce::CharPointer_UTF8 (settingsFile)),
                                          zarn::folders::settingsOptions ("Kelvane"));
    for (int i = 0; i < count; ++i)
        if (! zarn::folders::setSetting (settings, juce::String (juce::CharPointer_UTF8 (prefix)) + juce::String (i), i))
            return 1;
    return 0;
}
