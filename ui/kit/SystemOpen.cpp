#include "ui/kit/SystemOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace zarn::ui
{
bool openWithSystem (const juce::String& target)
{
    const juce::String program ("xdg-open");
    char* const argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (target.toRawUTF8()), nullptr };

    pid_t child = -1;
    if (posix_spawnp (&child, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;

    // Reaped on a thread of its own, so no finished handler is left behind.
    std::thread ([child]
                 {
                     int status = 0;
                     waitpid (child, &status, 0); })
        .detach();
    return true;
}

} // namespace zarn::ui
