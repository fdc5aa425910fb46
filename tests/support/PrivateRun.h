#pragma once

// A contributor may run the tests with a unit plugged in, and with another
// Kelvane, a DAW or a sound server running: nothing a test program does, and
// nothing a program it starts does, reaches the user's folders or the
// machine's devices. Each writes only into what it made itself.
// (tests/plugin/jack_host.sh does the same for the host scripts.)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zarn::test
{
/** Makes a folder of the run's own (named after `name`) and points every
    place a run could write to or open into it: the home and the XDG
    folders (settings, the trash), the temporary folder, an ALSA
    configuration that defines no device (no MIDI port of the machine is
    listed, so no unit is locked onto, and no sound card opens), a desktop
    opener (xdg-open) that opens nothing and notes what it was given in
    <home>/opened, and a JACK
    or PipeWire server name that no server has, with none started. Returns
    the folder, to be removed at the end; empty when it could not be made. */
inline std::string beginPrivateRun (const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string (name) + "-XXXXXX")).string();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    const std::string own (pattern);
    ::setenv ("HOME", own.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (own + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (own + "/.local/share").c_str(), 1);
    ::unsetenv ("XDG_DOCUMENTS_DIR");

    std::error_code made;
    std::filesystem::create_directory (own + "/tmp", made);
    ::setenv ("TMPDIR", (own + "/tmp").c_str(), 1);

    std::ofstream (own + "/alsa.conf").put ('\n');
    ::setenv ("ALSA_CONFIG_PATH", (own + "/alsa.conf").c_str(), 1);
    // The desktop's opener is one of the run's own: it notes what it was
    // asked to open in the home's "opened" file and opens nothing, so no
    // folder or page of a test shows up on the user's desktop.
    std::filesystem::create_directory (own + "/bin", made);
    {
        std::ofstream opener (own + "/bin/xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/opened\"\n";
    }
    std::filesystem::permissions (own + "/bin/xdg-open", std::filesystem::perms::owner_all, made);
    const auto* path = std::getenv ("PATH");
    ::setenv ("PATH", (own + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);

    const auto server = std::string (name) + "-" + std::to_string (::getpid());
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv ("PIPEWIRE_REMOTE", server.c_str(), 1);
    return own;
}
} // namespace zarn::test
