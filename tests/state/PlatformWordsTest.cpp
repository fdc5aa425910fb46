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
        // Directions for a Mac and for Windows become this platform's.
        { "4. Wait for a drive named TB-03 to appear (in the Finder on a Mac, in File Explorer on Windows). Its 96 patterns are in its BACKUP folder.",
          "4. Wait for a drive named TB-03 to appear (in the file manager: most desktops mount it by themselves; where it is listed but not mounted, click it to mount it). Its 96 patterns are in its BACKUP folder." },
        { "Eject it yourself (in the Finder, or File Explorer), then press [TAP].", "Eject it yourself (in the file manager), then press [TAP]." },
    };

    for (const auto& [mac, here] : cases)
        EXPECT_EQ (zarn::words::forPlatform (mac), juce::String (here)) << mac;
}
