#include "state/PlatformWords.h"

#include <gtest/gtest.h>

TEST (PlatformWords, NamesThisPlatformsKeysAndProgramsInWholeWordsOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Read group 1, pattern 3 from the unit. Cmd+Z undoes it.", "Read group 1, pattern 3 from the unit. Ctrl+Z undoes it." },
        { "Option-click resets; Shift+Cmd+Z redoes.", "Alt-click resets; Shift+Ctrl+Z redoes." },
        { "Show in Finder", "Show in file manager" },
        { "Move it to the bin?", "Move it to the trash?" },
        { "Nothing on this Mac.", "Nothing on this computer." },
        { "binary Cmdline Options bins", "binary Cmdline Options bins" },
        { "Could not run /usr/bin/udisksctl.", "Could not run /usr/bin/udisksctl." },
        { "Hold Alt (Option) and click; Shift+Alt (Shift+Option) sets it.", "Hold Alt and click; Shift+Alt sets it." },
    };

    for (const auto& [mac, here] : cases)
        EXPECT_EQ (zarn::words::forPlatform (mac), juce::String (here)) << mac;
}
