// A second process for the tests that need one: it holds an inter-process
// lock, or writes the shared settings file, as another running Kelvane would.
//
//   kelvane_test_peer hold <lock name> <ms>
//       enters the lock (waiting at most 5 s), prints "held" (or "busy"),
//       keeps it for <ms> milliseconds and exits.
//   kelvane_test_peer set <settings file> <key prefix> <count>
//       writes <count> values, "<prefix><i>" = i, each as its own change,
//       then prints "done".

#include "state/AppFolders.h"
#include "state/SharedSettings.h"

#include <cstdio>

namespace
{
void say (const char* word)
{
    std::fputs (word, stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

int hold (const juce::String& lockName, int ms)
{
    juce::InterProcessLock lock (lockName);
    if (! lock.enter (5000))
    {
        say ("busy");
        return 1;
    }
    say ("held");
    juce::Thread::sleep (ms);
    lock.exit();
    return 0;
}

int set (const juce::File& file, const juce::String& prefix, int count)
{
    zarn::folders::SettingsFile settings (file, zarn::folders::settingsOptions ("Kelvane"));
    for (int i = 0; i < count; ++i)
        if (! zarn::folders::setSetting (settings, prefix + juce::String (i), i))
            return 1;
    say ("done");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 3 && args[0] == "hold")
        return hold (args[1], args[2].getIntValue());
    if (args.size() == 4 && args[0] == "set")
        return set (juce::File (args[1]), args[2], args[3].getIntValue());

    std::fputs ("usage: kelvane_test_peer hold <lock> <ms> | set <file> <prefix> <count>\n", stderr);
    return 2;
}
