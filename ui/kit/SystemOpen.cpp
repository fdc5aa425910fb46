#include "ui/kit/SystemOpen.h"

#include "ui/kit/PanelDialog.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace zarn::ui
{
namespace
{
    constexpr const char* program = "xdg-open";

    /** Why xdg-open, started, did not open the target; empty when it did. */
    juce::String whyFromExit (int status)
    {
        if (! WIFEXITED (status) || WEXITSTATUS (status) == 0)
            return {};
        // xdg-open ends with 3 when it found no program to open the target
        // with (no desktop it knows, no handler for the kind of file).
        if (WEXITSTATUS (status) == 3)
            return "the desktop has no program set to open it";
        return "xdg-open could not open it (it ended with code " + juce::String (WEXITSTATUS (status)) + ")";
    }

    /** It could not be opened: the other place, or the notice. */
    void notOpened (juce::Component* near, const juce::String& target, const juce::String& what, const juce::String& why, const std::function<void()>& instead)
    {
        if (instead)
            instead();
        else
            PanelDialog::show (near, notOpenedTitle, notOpenedMessage (target, what, why), { "OK" }, {});
    }
} // namespace

juce::String notOpenedMessage (const juce::String& target, const juce::String& what, const juce::String& why)
{
    juce::String where;
    if (target.startsWithIgnoreCase ("mailto:"))
        where = "The address is " + target.fromFirstOccurrenceOf (":", false, false) + ".";
    else if (target.contains ("://"))
        where = "Its address is " + target + ".";
    else
        where = "It is at " + target + ".";
    return "Kelvane could not open " + what + ": " + why + ".\n\n" + where;
}

void openWithSystem (const juce::String& target, juce::Component* near, const juce::String& what, std::function<void()> instead)
{
    char* const argv[] = { const_cast<char*> (program), const_cast<char*> (target.toRawUTF8()), nullptr };

    pid_t child = -1;
    if (const auto error = posix_spawnp (&child, program, nullptr, nullptr, argv, environ); error != 0)
    {
        notOpened (near,
                   target,
                   what,
                   error == ENOENT ? "xdg-open, which opens files and web pages with the desktop's programs, is not installed (Debian's package xdg-utils has it)"
                                   : "xdg-open could not be started (" + juce::String (std::strerror (error)) + ")",
                   instead);
        return;
    }

    // Reaped on a thread of its own, so no finished handler is left behind;
    // what it says comes back to the message thread.
    std::thread ([child, target, what, instead = std::move (instead), safe = juce::Component::SafePointer<juce::Component> (near)]
                 {
                     int status = 0;
                     if (waitpid (child, &status, 0) != child)
                         return;
                     if (const auto why = whyFromExit (status); why.isNotEmpty())
                         juce::MessageManager::callAsync ([safe, target, what, why, instead]
                                                          {
                                                              if (auto* c = safe.getComponent())
                                                                  notOpened (c, target, what, why, instead); });
                 })
        .detach();
}

} // namespace zarn::ui
