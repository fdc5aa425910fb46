/*
 * Runs a virtual X server as a child process for as long as the object lives. startOnce() forks
 * and executes the program, then reads the display number from a pipe; the constructor calls it at
 * most twice and ends with either a running server and its name or a message in problem. The
 * server's output goes to a file in memory, which said() quotes when a start fails. The destructor
 * ends the server, so clients of the display must be finished before it runs.
 */
#include "PrivateDisplay.h"

#include "support/Pump.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace zarn::uitest
{
namespace
{
double nowMs()
{
    using namespace std::chrono;
    // A steady clock, so that a change of the system time cannot distort the waits reported.
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

std::string seconds (double ms)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

/** The last lines the server wrote (its standard output and error go to one
    file in memory), or a word that it wrote nothing. */
std::string said (int output)
{
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;)
    {
        // The server's writes move the file position, which it shares with this descriptor: a
        // plain read would start at the end and find nothing. pread goes by its own offset from 0.
        const auto got = ::pread (output, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        text.append (buffer, (size_t) got);
        at += got;
    }
    while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return "  (nothing)";

    // Its keyboard compiler's warnings come first and can run long: the end
    // holds why it stopped.
    constexpr int lines = 30;
    // Each round steps back over one line break, so 30 rounds stop at the break before the last 30
    // lines. With fewer breaks rfind gives npos, and the text is kept whole.
    auto from = text.size();
    for (int n = 0; n < lines && from != std::string::npos && from > 0; ++n)
        from = text.rfind ('\n', from - 1);
    if (from != std::string::npos && from > 0)
        text = "  ...\n" + text.substr (from + 1);
    std::string indented = "  ";
    for (const auto c : text)
    {
        indented += c;
        if (c == '\n')
            indented += "  ";
    }
    return indented;
}

/** Ends a server that did not start and reaps it. */
void end (pid_t server)
{
    ::kill (server, SIGTERM);
    // waitpid with WNOHANG gives 0 while the server still runs, so this looks every 10 ms. A
    // server that outlasts the limit is killed with SIGKILL, which it cannot ignore, and the
    // blocking waitpid then reaps it.
    zarn::sim::Deadline limit (5000);
    int status = 0;
    while (::waitpid (server, &status, WNOHANG) == 0)
    {
        if (limit.passed())
        {
            ::kill (server, SIGKILL);
            ::waitpid (server, &status, 0);
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

/** One start of the server. */
struct Start
{
    // After a start that worked, number is set and the caller takes over server and output. An
    // empty number marks a failure, told in failure.
    pid_t server = -1;
    int output = -1;
    std::string number;
    std::string failure;
};

Start startOnce (const std::string& program, int idleLimitMs)
{
    Start start;
    // A file rather than a pipe: nobody has to read it while the server runs, and the server
    // cannot block on a full one.
    start.output = ::memfd_create ("xvfb-output", MFD_CLOEXEC);
    int fds[2];
    // Close-on-exec keeps these descriptors out of other programs. The child clears the flag on
    // the write end just before execv, and its dup2 copies at 1 and 2 come without it.
    if (start.output < 0 || ::pipe2 (fds, O_CLOEXEC) != 0)
    {
        // errno is read before close() can change it.
        start.failure = std::string ("cannot make a file or a pipe for it: ") + std::strerror (errno);
        if (start.output >= 0)
            ::close (start.output);
        start.output = -1;
        return start;
    }

    // Xvfb picks a free display number itself and writes it to this pipe
    // once it accepts connections.
    const auto size = std::to_string (PrivateDisplay::width) + "x" + std::to_string (PrivateDisplay::height) + "x24";
    const auto fdText = std::to_string (fds[1]);
    // Holds pointers into program, fdText and size, which must stay alive until execv. It is built
    // before the fork because the child should not allocate. The descriptor's number stays the
    // same through fork and exec, so the server can be told it as text.
    std::vector<const char*> args { program.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset", nullptr };

    // Said by the child where the program cannot be run; written with calls
    // that are safe between fork and exec.
    const auto cannotRun = "cannot run " + program + ": error ";
    const auto parent = ::getpid();
    const auto began = nowMs();
    start.server = ::fork();
    if (start.server == 0)
    {
        // The server ends with the test program, however that ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after prctl. One that ended between fork
        // and prctl shows as a changed parent id.
        if (::getppid() != parent)
            ::_exit (1);
        ::dup2 (start.output, 1);
        ::dup2 (start.output, 2);
        ::fcntl (fds[1], F_SETFD, 0);
        ::execv (program.c_str(), const_cast<char* const*> (args.data()));
        // Writes the digits from the right, without allocating: error 13 puts the line break last,
        // then 3, then 1 before it. The second loop condition gives an error of 0 its one digit.
        char number[16];
        auto at = sizeof number;
        number[--at] = '\n';
        for (auto e = errno; e > 0 || at == sizeof number - 1; e /= 10)
            number[--at] = (char) ('0' + e % 10);
        [[maybe_unused]] const auto told = ::write (2, cannotRun.data(), cannotRun.size()) + ::write (2, number + at, sizeof number - at);
        ::_exit (127);
    }
    ::close (fds[1]);
    if (start.server < 0)
    {
        start.failure = std::string ("cannot start it: ") + std::strerror (errno);
        ::close (fds[0]);
        return start;
    }

    zarn::sim::Deadline limit (idleLimitMs);
    std::string number;
    auto ended = false, timedOut = false, complete = false;
    while (! ended && ! timedOut && ! complete)
    {
        pollfd ready { fds[0], POLLIN, 0 };
        // Waits in slices of 50 ms, so that the limit is checked even when the server writes
        // nothing.
        const auto polled = ::poll (&ready, 1, 50);
        if (polled < 0 && errno != EINTR)
            ended = true;
        else if (polled <= 0)
            timedOut = limit.passed();
        else
        {
            // The number counts only once its line break is there: "1" followed by "2\n" gives 12,
            // not 1. A line break before any digit is passed over.
            char c = 0;
            const auto got = ::read (fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            // End of file comes when no write end is open; this process has closed its own, so the
            // server alone decides it.
            if (got <= 0)
                ended = true;
            else if (c == '\n')
                complete = ! number.empty();
            else
                number += c;
        }
    }
    ::close (fds[0]);
    const auto waited = nowMs() - began;

    if (complete)
    {
        start.number = number;
        return start;
    }
    if (timedOut)
    {
        char load[32];
        std::snprintf (load, sizeof load, "%.1f", zarn::sim::machineLoad());
        end (start.server);
        start.failure = "it gave no display within " + seconds (waited) + " (a limit of " + seconds (idleLimitMs)
                        + " on an idle machine, stretched with the load: " + load + " tasks ready per core at the end)";
    }
    else
    {
        int status = 0;
        ::waitpid (start.server, &status, 0);
        if (WIFEXITED (status))
            start.failure = "it ended with status " + std::to_string (WEXITSTATUS (status)) + " after " + seconds (waited);
        else if (WIFSIGNALED (status))
            start.failure = "it was ended by signal " + std::to_string (WTERMSIG (status)) + " (" + ::strsignal (WTERMSIG (status)) + ") after "
                            + seconds (waited);
        else
            start.failure = "it closed its display pipe after " + seconds (waited);
    }
    // Both branches have reaped the server, and the system may give its pid to another process, so
    // it must not be kept for a later kill.
    start.server = -1;
    // Quoted before the close, since the file in memory goes with its last descriptor.
    start.failure += "; it said:\n" + said (start.output);
    ::close (start.output);
    start.output = -1;
    return start;
}

} // namespace

PrivateDisplay::PrivateDisplay (const std::string& program, int idleLimitMs)
{
    if (::access (program.c_str(), X_OK) != 0)
    {
        problem = "cannot run Xvfb (" + program + "): " + std::strerror (errno) + "; the UI tests need it (Debian package xvfb)";
        return;
    }

    auto start = startOnce (program, idleLimitMs);
    if (start.number.empty())
    {
        auto again = startOnce (program, idleLimitMs);
        if (again.number.empty())
        {
            problem = "Xvfb (" + program + ") did not start, twice. The first time " + start.failure + "\nThe second time " + again.failure;
            return;
        }
        // Kept although the display now works, so that firstTry() can still tell of the failed
        // start.
        firstFailure = start.failure;
        start = again;
    }
    // From here the destructor is responsible for both; where neither start worked they stay -1
    // and it does nothing.
    server = start.server;
    output = start.output;
    displayName = ":" + start.number;
}

PrivateDisplay::~PrivateDisplay()
{
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (server > 0)
    {
        ::kill (server, SIGTERM);
        int status = 0;
        ::waitpid (server, &status, 0);
    }
    if (output >= 0)
        ::close (output);
}

} // namespace zarn::uitest
