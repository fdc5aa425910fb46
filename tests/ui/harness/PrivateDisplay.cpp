#include "PrivateDisplay.h"

#include "support/Pump.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarn::uitest
{
namespace
{
/** Reads the display number Xvfb writes once it accepts connections; empty
    when it has not within a limit that grows with the machine's load. */
std::string readDisplayNumber (int fd)
{
    std::string number;
    zarn::sim::Deadline limit (20000);
    for (;;)
    {
        pollfd ready { fd, POLLIN, 0 };
        const auto polled = ::poll (&ready, 1, 50);
        if (polled < 0 && errno != EINTR)
            return {};
        if (polled <= 0)
        {
            if (limit.passed())
                return {};
            continue;
        }
        char c = 0;
        const auto got = ::read (fd, &c, 1);
        if (got <= 0 || c == '\n')
            return number;
        number += c;
    }
}

} // namespace

PrivateDisplay::PrivateDisplay (const std::string& program)
{
    int fds[2];
    if (::pipe (fds) != 0)
    {
        problem = std::string ("cannot make a pipe for Xvfb: ") + std::strerror (errno);
        return;
    }

    const auto size = std::to_string (width) + "x" + std::to_string (height) + "x24";
    const auto fdText = std::to_string (fds[1]);
    std::vector<const char*> args { program.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset", nullptr };

    server = ::fork();
    if (server == 0)
    {
        // The server ends with the test program, however that ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        ::close (fds[0]);
        const auto quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, 1);
        ::dup2 (quiet, 2);
        ::execv (program.c_str(), const_cast<char* const*> (args.data()));
        ::_exit (127);
    }

    ::close (fds[1]);
    if (server < 0)
    {
        problem = std::string ("cannot start Xvfb: ") + std::strerror (errno);
        ::close (fds[0]);
        return;
    }

    const auto number = readDisplayNumber (fds[0]);
    ::close (fds[0]);
    if (number.empty())
    {
        problem = "Xvfb (" + program + ") did not start; the UI tests need it (Debian package xvfb)";
        return;
    }
    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
    if (server > 0)
    {
        ::kill (server, SIGTERM);
        int status = 0;
        ::waitpid (server, &status, 0);
    }
}

} // namespace zarn::uitest
