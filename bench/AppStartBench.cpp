// Starts the real application on a virtual display of its own and measures
// what a musician feels: the time from the start of the program to its first
// painted frame, the resident memory after start and after playing, and, with
// the window open, first stopped and then playing, the share of one core it
// uses and how often each of its threads wakes up.
//
// A wake-up is a voluntary context switch: the thread went to sleep waiting
// for something (a timer, a message, the X server, a lock) and was woken
// again. The kernel counts them per thread in /proc/<pid>/task/<tid>/status.
// The audio thread (the one the audio device calls, real-time scheduled under
// JACK) wakes once per audio block whatever the program does, so the total is
// given without it as well.
//
// Playing needs an audio device: when jackd is on the path, the benchmark
// runs a JACK server on its dummy backend and the application plays through
// it (it picks JACK when ALSA has no device). A click on the play key starts
// the pattern, as a user starts it.
//
// Usage: kelvane_bench_app [--seconds N]   (playing time, default 60; stopped
// for at most 10 s)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <utility>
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

/** The screen point of the main window's play key: the window's own title
    bar lies above the main window, whose top is the first row painted in the
    panel colour; the key's centre lies 27 px right and 197 px down from
    there at the window's starting size (the main window's layout). */
std::pair<int, int> playKeyOf (Display* d, const Found& w)
{
    auto top = w.y + 24;
    if (auto* image = XGetImage (d, DefaultRootWindow (d), w.x + 6, w.y, 1, (unsigned) std::min (w.height, 80), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < image->height; ++y)
            if ((XGetPixel (image, 0, y) & 0xffffff) == 0xc3c5c7)
            {
                top = w.y + y;
                break;
            }
        XDestroyImage (image);
    }
    return { w.x + 27, top + 197 };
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

/** What the kernel counts for one thread of a process. */
struct ThreadCounts
{
    std::string name;
    unsigned long long wakeups = 0; // voluntary context switches
    double cpuSeconds = 0.0;
    bool realtime = false; // a real-time scheduling policy (FIFO or round robin)
};

/** Every thread of the process, by thread id. */
std::map<int, ThreadCounts> threadCounts (pid_t pid)
{
    std::map<int, ThreadCounts> threads;
    const auto folder = "/proc/" + std::to_string (pid) + "/task";
    auto* dir = opendir (folder.c_str());
    if (dir == nullptr)
        return threads;
    while (auto* entry = readdir (dir))
    {
        const auto tid = std::atoi (entry->d_name);
        if (tid <= 0)
            continue;
        const auto base = folder + "/" + entry->d_name;
        ThreadCounts t;

        std::ifstream status (base + "/status");
        std::string line;
        while (std::getline (status, line))
        {
            if (line.rfind ("Name:", 0) == 0)
                t.name = line.substr (line.find_first_not_of (" \t", 5));
            else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                t.wakeups = std::strtoull (line.c_str() + 24, nullptr, 10);
        }

        std::ifstream stat (base + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind (')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields (text.substr (close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 41 && fields >> field; ++i)
        {
            if (i == 14 || i == 15)
                ticks += std::strtoull (field.c_str(), nullptr, 10);
            if (i == 41)
                t.realtime = std::atoi (field.c_str()) == 1 || std::atoi (field.c_str()) == 2;
        }
        t.cpuSeconds = (double) ticks / (double) sysconf (_SC_CLK_TCK);
        threads[tid] = t;
    }
    closedir (dir);
    return threads;
}

/** One thread's share over a measured stretch. */
struct ThreadRow
{
    int tid = 0;
    std::string role;
    double wakeupsPerSecond = 0.0;
    double cpuPercent = 0.0;
    bool audio = false;
};

/** Wake-ups a second and CPU of every thread between two snapshots (threads
    that began or ended in between count from zero or up to their end). The
    main thread is the message thread, "JUCE Timer" the framework's timer
    thread; the audio thread is the real-time thread that woke most. */
std::vector<ThreadRow> threadRows (pid_t pid, const std::map<int, ThreadCounts>& before, const std::map<int, ThreadCounts>& after, double seconds)
{
    std::vector<ThreadRow> rows;
    for (const auto& [tid, t] : after)
    {
        const auto earlier = before.find (tid);
        const auto wakeups = t.wakeups - (earlier != before.end() ? earlier->second.wakeups : 0ULL);
        const auto cpu = t.cpuSeconds - (earlier != before.end() ? earlier->second.cpuSeconds : 0.0);
        ThreadRow row;
        row.tid = tid;
        row.role = tid == pid ? "message thread" : t.name;
        row.wakeupsPerSecond = (double) wakeups / seconds;
        row.cpuPercent = 100.0 * cpu / seconds;
        rows.push_back (row);
    }

    ThreadRow* audio = nullptr;
    for (auto& row : rows)
        if (after.at (row.tid).realtime && (audio == nullptr || row.wakeupsPerSecond > audio->wakeupsPerSecond))
            audio = &row;
    if (audio != nullptr)
    {
        audio->audio = true;
        audio->role = "audio thread (" + audio->role + ")";
    }

    std::stable_sort (rows.begin(), rows.end(), [] (const ThreadRow& a, const ThreadRow& b)
                      { return a.wakeupsPerSecond > b.wakeupsPerSecond; });
    return rows;
}

/** CPU and wake-ups of the process over `seconds` of wall time. */
struct Stretch
{
    double cpuPercent = 0.0;
    double wakeupsPerSecond = 0.0; // every thread but the audio thread
    std::vector<ThreadRow> threads;
};

Stretch measure (pid_t pid, int seconds)
{
    const auto threadsBefore = threadCounts (pid);
    const auto cpuBefore = cpuSeconds (pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto threadsAfter = threadCounts (pid);
    const auto elapsed = secondsSince (started);

    Stretch s;
    s.cpuPercent = 100.0 * (cpuSeconds (pid) - cpuBefore) / elapsed;
    s.threads = threadRows (pid, threadsBefore, threadsAfter, elapsed);
    for (const auto& row : s.threads)
        if (! row.audio)
            s.wakeupsPerSecond += row.wakeupsPerSecond;
    return s;
}

void printStretch (const char* what, const Stretch& s, double cpuTarget, double wakeupTarget)
{
    std::printf ("CPU %-26s %7.2f %% of one core  (target %.1f %%)\n", what, s.cpuPercent, cpuTarget);
    std::printf ("wake-ups a second, %-11s %7.0f      (target %.0f, audio thread aside)\n", what, s.wakeupsPerSecond, wakeupTarget);
    for (const auto& row : s.threads)
        if (row.wakeupsPerSecond >= 0.05 || row.cpuPercent >= 0.005)
            std::printf ("    %-26s %7d %7.1f /s   %6.2f %%\n", row.role.c_str(), row.tid, row.wakeupsPerSecond, row.cpuPercent);
}

/** The 1-minute load average of the machine, as /proc/loadavg gives it. */
std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string first;
    file >> first;
    return first;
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

    // The window has the focus, as a user who just looked at it leaves it.
    XSetInputFocus (x, window->id, RevertToParent, CurrentTime);
    XSync (x, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    // The same window standing still, to tell playing from merely open.
    const auto loadBefore = loadAverage();
    const auto stopped = measure (app, std::min (seconds, 10));

    // The play key starts the pattern, as a user starts it; the pointer then
    // rests on it.
    const auto play = playKeyOf (x, *window);
    XTestFakeMotionEvent (x, -1, play.first, play.second, CurrentTime);
    XTestFakeButtonEvent (x, 1, True, CurrentTime);
    XTestFakeButtonEvent (x, 1, False, CurrentTime);
    XSync (x, False);

    const auto playing = measure (app, seconds);
    const auto rssPlaying = residentMb (app);
    const auto loadAfter = loadAverage();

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
    std::printf ("machine's load average         %s before, %s after (%ld cores)\n", loadBefore.c_str(), loadAfter.c_str(), sysconf (_SC_NPROCESSORS_ONLN));
    printStretch ("stopped", stopped, 1.0, 100.0);
    printStretch ("playing", playing, 2.5, 250.0);
    std::printf ("quit                           %s\n", quit ? "clean" : "killed after 5 s");
    return 0;
}
