#pragma once

// The desktop's opener (xdg-open) as a test wants it for a while. Every test
// run has one of its own that opens nothing and notes what it was given in
// <home>/opened (support/PrivateRun.h); a test of what the program says when
// it cannot open something puts PATH on a folder of its own that holds no
// xdg-open, or one that fails as a desktop without a handler does.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace zarn::uitest
{
class OpenerForAWhile
{
public:
    /** `script` becomes xdg-open's body (a shell script); an empty one
        leaves no xdg-open on the PATH at all. */
    explicit OpenerForAWhile (const juce::String& script)
        : was (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.deleteRecursively();
        folder.createDirectory();
        if (script.isNotEmpty())
        {
            const auto opener = folder.getChildFile ("xdg-open");
            opener.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n");
            opener.setExecutePermission (true);
        }
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~OpenerForAWhile()
    {
        ::setenv ("PATH", was.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    OpenerForAWhile (const OpenerForAWhile&) = delete;
    OpenerForAWhile& operator= (const OpenerForAWhile&) = delete;

    /** What the run's own opener was given, one a line. */
    static juce::String opened()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("opened").loadFileAsString();
    }

private:
    const juce::String was;
    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("opener") };
};

} // namespace zarn::uitest
