// The test display's start, through stand-ins for Xvfb (scripts in a folder
// of the test's own) that fail as a server can: one that ends at once with a
// fatal error, first once and then every time, and one that never gives its
// display. A start that fails is tried once more; where both fail, the
// message holds what the server said and how long was waited, each time.

#include "PrivateDisplay.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using zarn::uitest::PrivateDisplay;

namespace
{
int occurrences (const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;
    return n;
}

struct StandIn
{
    const char* what;
    /** The script's body after "#!/bin/sh"; $runs counts its runs so far
        (this one included), $xvfb is the real server. */
    const char* body;
    int idleLimitMs;
    bool starts;
    /** Parts of the report and how many times each must be there. */
    std::vector<std::pair<std::string, int>> report;
};

} // namespace

TEST (PrivateDisplay, AFailedStartIsTriedOnceMoreAndAFailureSaysWhatTheServerSaidAndHowLongWasWaited)
{
    const std::vector<StandIn> standIns {
        { "ends at once the first time, then starts",
          "if [ \"$runs\" -eq 1 ]; then echo '(EE) Fatal server error:' >&2; echo '(EE) could not open default font' >&2; exit 1; fi\n"
          "exec \"$xvfb\" \"$@\"",
          PrivateDisplay::idleStartLimitMs,
          true,
          { { "it ended with status 1 after ", 1 }, { "could not open default font", 1 } } },
        { "ends at once every time",
          "echo \"(EE) Server is already active for display $runs\" >&2; exit 3",
          PrivateDisplay::idleStartLimitMs,
          false,
          { { "did not start, twice", 1 },
            { "it ended with status 3 after ", 2 },
            { "Server is already active for display 1", 1 },
            { "Server is already active for display 2", 1 } } },
        { "never gives its display",
          "echo \"waiting, run $runs\" >&2; exec sleep 600",
          300,
          false,
          { { "did not start, twice", 1 },
            { "it gave no display within ", 2 },
            { "(a limit of 0.3 s on an idle machine, stretched with the load", 2 },
            { "waiting, run 1", 1 },
            { "waiting, run 2", 1 } } },
        { "writes nothing and ends",
          "exit 0",
          PrivateDisplay::idleStartLimitMs,
          false,
          { { "it ended with status 0 after ", 2 }, { "it said:\n  (nothing)", 2 } } },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("stand-in-xvfb", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (const auto& standIn : standIns)
    {
        SCOPED_TRACE (standIn.what);
        const auto runs = folder.getChildFile ("runs");
        runs.deleteFile();
        const auto script = folder.getChildFile ("Xvfb");
        ASSERT_TRUE (script.replaceWithText (juce::String ("#!/bin/sh\n")
                                             + "runs=$(( $(cat '" + runs.getFullPathName() + "' 2>/dev/null || echo 0) + 1 ))\n"
                                             + "echo $runs > '" + runs.getFullPathName() + "'\n"
                                             + "xvfb='" + KELVANE_XVFB + "'\n"
                                             + standIn.body + "\n",
                                             false,
                                             false,
                                             "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));

        std::string report;
        {
            PrivateDisplay display (script.getFullPathName().toStdString(), standIn.idleLimitMs);
            EXPECT_EQ (standIn.starts, display.error().empty()) << display.error();
            report = standIn.starts ? display.firstTry() : display.error();
            if (standIn.starts)
            {
                ASSERT_FALSE (display.name().empty());
                // The display it names takes a client.
                auto* connection = XOpenDisplay (display.name().c_str());
                EXPECT_NE (nullptr, connection) << display.name();
                if (connection != nullptr)
                    XCloseDisplay (connection);
            }
            else
            {
                EXPECT_TRUE (display.name().empty());
            }
        }
        for (const auto& [part, times] : standIn.report)
            EXPECT_EQ (times, occurrences (report, part)) << part << "\nin:\n" << report;
        EXPECT_EQ ("2", runs.loadFileAsString().trim().toStdString()) << "runs of the stand-in";
    }
    folder.deleteRecursively();
}
