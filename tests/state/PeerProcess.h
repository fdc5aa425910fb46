#pragma once

// Runs the test peer (tests/peer/TestPeer.cpp) as a second process, and
// tidies the lock files that the framework's inter-process locks leave behind.

#include <juce_core/juce_core.h>

struct PeerProcess
{
    juce::ChildProcess process;

    bool start (const juce::StringArray& args)
    {
        juce::StringArray command { KELVANE_TEST_PEER };
        command.addArray (args);
        return process.start (command, juce::ChildProcess::wantStdOut);
    }

    /** The next line the peer prints (empty once it has exited). */
    juce::String readLine()
    {
        juce::String line;
        char c = 0;
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    ~PeerProcess()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (5000);
    }
};

/** Deletes the file behind a framework inter-process lock of this name (it
    keeps them in /var/tmp, or /tmp without one); only once nobody uses it. */
inline void removeLockFile (const juce::String& lockName)
{
    for (const char* folder : { "/var/tmp", "/tmp" })
        juce::File (folder).getChildFile (lockName).deleteFile();
}
