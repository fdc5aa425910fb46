#include "TestRun.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zarn::test
{
int runTests (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
    const char* home = ::mkdtemp (pattern.data());
    if (home == nullptr)
        return 2;

    // A contributor may run the tests with a unit plugged in, and with
    // another Kelvane, a DAW or a sound server running: nothing a test does,
    // and nothing a program it starts does, reaches the user's folders or the
    // machine's devices. Each test writes only into what it made itself.
    const std::string own (home);
    ::setenv ("HOME", home, 1);
    ::setenv ("XDG_CONFIG_HOME", (own + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (own + "/.local/share").c_str(), 1); // the trash
    ::unsetenv ("XDG_DOCUMENTS_DIR");

    // Temporary files, the drag-out folder among them, in the run's own.
    std::error_code made;
    std::filesystem::create_directory (own + "/tmp", made);
    ::setenv ("TMPDIR", (own + "/tmp").c_str(), 1);

    // The sound system sees no device of the machine: an ALSA configuration
    // that defines none (so the system's MIDI provider lists no port, and no
    // unit can be locked onto, and no sound card opens), and a JACK or
    // PipeWire server name that no server has, with none started.
    std::ofstream (own + "/alsa.conf").put ('\n');
    ::setenv ("ALSA_CONFIG_PATH", (own + "/alsa.conf").c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", ("kelvane-test-" + std::to_string (::getpid())).c_str(), 1);
    ::setenv ("PIPEWIRE_REMOTE", ("kelvane-test-" + std::to_string (::getpid())).c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}

} // namespace zarn::test
