/*
 * Checks the rewriting of texts written for a Mac into the wording of a Linux desktop. Each test
 * holds a table of pairs, the text as written and the text expected, and runs every row through
 * the same function, with the written text as the failure message. The first table covers the
 * names of keys and programs, the second the right-click alternative that goes with an Alt
 * gesture.
 */
#include "state/PlatformWords.h"

#include <gtest/gtest.h>

TEST (PlatformWords, NamesThisPlatformsKeysAndProgramsInWholeWordsOnly)
{
    // Two rows must come back unchanged: "bin" inside "binary" and "Cmd" inside "Cmdline" are not
    // words of their own, and the "bin" in /usr/bin/udisksctl is part of a path. "Alt (Option)"
    // shrinks to "Alt", because replacing the word alone would give "Alt (Alt)".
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

// Most Linux window managers take Alt with the mouse: a text that names a
// gesture with Alt names its right-click way too, once, and a text that
// names none is left as it is.
TEST (PlatformWords, AGestureWithAltComesWithItsRightClickWay)
{
    // A row that already names the right-click way gains no second one: a trailing "Right-click:
    // the same." is folded into the new wording, and "Right-click or Alt-click" stays as written.
    // A bare "Alt (Option)" names no gesture, so it only loses its bracket.
    const std::pair<const char*, const char*> cases[] = {
        { "One undo step. Hold Alt (Option) and click to clear the lane instead.",
          "One undo step. Hold Alt and click (or right-click and choose it) to clear the lane instead." },
        { "One undo step. Hold Alt (Option) and click to reset instead: every step to the home row. Right-click: the same.",
          "One undo step. Hold Alt and click, or right-click and choose it, to reset instead: every step to the home row." },
        { "Send slot 1-A1 to the TD-3/MO (as pattern > send). Hold Alt to load instead.",
          "Send slot 1-A1 to the TD-3/MO (as pattern > send). Hold Alt to load instead, or right-click and choose the load." },
        { "Drop to move 1-A1 to 1-A2  (hold Alt to copy, Shift to swap)",
          "Drop to move 1-A1 to 1-A2  (hold Alt to copy, or right-click Copy and Paste; Shift to swap)" },
        { "Shift+Alt+drag: set only", "Shift+Alt or right-click: set only" },
        { "Density: how many steps sound. Hold Shift+Alt (Shift+Option) to set it without changing the pattern.",
          "Density: how many steps sound. Hold Shift+Alt (or right-click \"set only\" below the weights) to set it without changing the pattern." },
        { "Right-click or Alt-click to open the midi flyout.", "Right-click or Alt-click to open the midi flyout." },
        { "Alt (Option)", "Alt" },
    };

    for (const auto& [mac, here] : cases)
        EXPECT_EQ (zarn::words::forPlatform (mac), juce::String (here)) << mac;
}
