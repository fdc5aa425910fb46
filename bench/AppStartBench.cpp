// Starts the real application on a virtual display of its own and measures
// what a musician feels: the time from the start of the program to its first
// painted frame, the resident memory after start and after playing, and the
// share of one core it uses while playing with the window open.
//
// Playing needs an audio device: when jackd is on the path, the benchmark
// runs a JACK server on its dummy backend and the application plays through
// it (it picks JACK when ALSA has no device). Space starts the pattern, as a
// user starts it.
//
// Usage: kelvane_bench_app [--seconds N]   (default 60)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t)
{
    return std::chrono::duration<double> (Clock::now() - t).count();
}

pid_t start (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool quiet = true)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    std::vector<std::string> envText (extraEnv);
    for (char** e = environ; *e != nullptr; ++e)
        envText.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (quiet)
    {
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

void stop (pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    kill (pid, signal);
    for (int i = 0; i < 100; ++i)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}

/** Xvfb on a free display number; the number, or empty. */
std::string startDisplay (pid_t& server)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};
    const auto fdText = std::to_string (fds[1]);
    server = start ({ KELVANE_XVFB, "-displayfd", fdText, "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset" }, {});
    close (fds[1]);

    std::string number;
    char c = 0;
    while (read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

std::string titleOf (Display* d, Window w)
{
    for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (d, w, XInternAtom (d, property, False), 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            std::string title (reinterpret_cast<const char*> (data), format == 8 ? items : 0);
            XFree (data);
            if (! title.empty())
                return title;
        }
    }
    return {};
}

struct Found
{
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Found> appWindow (Display* d)
{
    Window root = DefaultRootWindow (d), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Found> found;
    if (XQueryTree (d, root, &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count && ! found; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (d, children[i], &a) != 0 && a.map_state == IsViewable && a.width > 1000 && titleOf (d, children[i]) == "Kelvane")
            found = Found { children[i], a.x, a.y, a.width, a.height };
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

/** Whether the window shows the panel colour and the pattern page's dark
    ground: the main window has been painted. */
bool painted (Display* d, const Found& w)
{
    auto* image = XGetImage (d, DefaultRootWindow (d), w.x, w.y, (unsigned) w.width, (unsigned) w.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool panel = false, ground = false;
    for (int y = 0; y < w.height && ! (panel && ground); y += 4)
        for (int x = 0; x < w.width; x += 4)
        {
            const auto p = XGetPixel (image, x, y) & 0xffffff;
            panel = panel || p == 0xc3c5c7;
            ground = ground || p == 0x1c1d20;
        }
    XDestroyImage (image);
    return panel && ground;
}

double residentMb (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtod (line.c_str() + 6, nullptr) / 1024.0;
    return -1.0;
}

/** User and system CPU time of the process, in seconds. */
double cpuSeconds (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::strtoull (field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull (field.c_str(), nullptr, 10);
    }
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

bool onPath (const char* program)
{
    const auto* path = std::getenv ("PATH");
    std::istringstream folders (path != nullptr ? path : "");
    std::string folder;
    while (std::getline (folders, folder, ':'))
        if (access ((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

int main (int argc, char** argv)
{
    auto seconds = 60;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max (1, std::atoi (argv[++i]));

    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });

    pid_t server = -1;
    const auto display = startDisplay (server);
    if (display.empty())
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 1;
    }
    setenv ("DISPLAY", display.c_str(), 1);
    auto* x = XOpenDisplay (nullptr);
    if (x == nullptr)
    {
        std::fprintf (stderr, "could not open %s\n", display.c_str());
        stop (server, SIGTERM);
        return 1;
    }
    // A window manager would have made these; the program looks them up when
    // it starts.
    XInternAtom (x, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (x, "WM_DELETE_WINDOW", False);
    XSync (x, False);

    char homeTemplate[] = "/tmp/kelvane-bench-XXXXXX";
    const std::string home = mkdtemp (homeTemplate);
    const std::vector<std::string> env { "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "JACK_NO_AUDIO_RESERVATION=1", "JACK_DEFAULT_SERVER=kelvane-bench" };

    pid_t jack = -1;
    if (onPath ("jackd"))
    {
        jack = start ({ "jackd", "-n", "kelvane-bench", "-d", "dummy", "-r", "48000", "-p", "256" }, env);
        std::this_thread::sleep_for (std::chrono::seconds (2));
    }
    for (const auto& e : env)
        putenv (const_cast<char*> (e.c_str()));

    const auto started = Clock::now();
    const auto app = start ({ KELVANE_APP }, {});
    std::optional<Found> window;
    double firstFrame = -1.0;
    while (secondsSince (started) < 20.0)
    {
        if (! window)
            window = appWindow (x);
        if (window && painted (x, *window))
        {
            firstFrame = secondsSince (started);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (firstFrame < 0.0)
    {
        std::fprintf (stderr, "the application painted no window within 20 s\n");
        stop (app, SIGKILL);
        stop (jack, SIGTERM);
        stop (server, SIGTERM);
        return 1;
    }

    std::this_thread::sleep_for (std::chrono::seconds (3));
    const auto rssStart = residentMb (app);

    // The same window standing still, to tell playing from merely open.
    const auto idleSeconds = std::min (seconds, 10);
    const auto idleBefore = cpuSeconds (app);
    const auto idleStarted = Clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (idleSeconds));
    const auto idleShare = 100.0 * (cpuSeconds (app) - idleBefore) / secondsSince (idleStarted);

    // Space plays, as a user starts it with the window focused.
    XSetInputFocus (x, window->id, RevertToParent, CurrentTime);
    XSync (x, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto space = XKeysymToKeycode (x, XK_space);
    XTestFakeKeyEvent (x, space, True, CurrentTime);
    XTestFakeKeyEvent (x, space, False, CurrentTime);
    XSync (x, False);

    const auto cpuBefore = cpuSeconds (app);
    const auto playStarted = Clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto cpuShare = 100.0 * (cpuSeconds (app) - cpuBefore) / secondsSince (playStarted);
    const auto rssPlaying = residentMb (app);

    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window->id;
    close.xclient.message_type = XInternAtom (x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) deleteWindow;
    XSendEvent (x, window->id, False, NoEventMask, &close);
    XSync (x, False);
    int status = 0;
    auto quit = false;
    for (int i = 0; i < 100 && ! quit; ++i)
    {
        quit = waitpid (app, &status, WNOHANG) == app;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (! quit)
        stop (app, SIGKILL);

    XCloseDisplay (x);
    stop (jack, SIGTERM);
    stop (server, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);

    std::printf ("audio                          %s\n", jack > 0 ? "JACK, dummy backend, 48 kHz, 256 samples" : "none (jackd not found): nothing plays");
    std::printf ("first painted frame            %7.3f s   (target 1 s)\n", firstFrame);
    std::printf ("resident memory after start    %7.1f MB  (target 150 MB)\n", rssStart);
    std::printf ("resident memory after %3d s    %7.1f MB  (target 150 MB)\n", seconds, rssPlaying);
    std::printf ("CPU stopped, window open       %7.2f %% of one core\n", idleShare);
    std::printf ("CPU while playing              %7.2f %% of one core  (target 5 %%)\n", cpuShare);
    std::printf ("quit                           %s\n", quit ? "clean" : "killed after 5 s");
    return 0;
}
