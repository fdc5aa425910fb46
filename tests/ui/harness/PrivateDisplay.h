#pragma once

// A virtual X display of the test program's own: Xvfb started with a free
// display number, 1600 x 1000 pixels at 24 bits, ended with the program. The
// UI tests never use the display they were started from, so they run the same
// on a developer's desktop and on a machine without a screen.

#include <sys/types.h>

#include <string>

namespace zarn::uitest
{
class PrivateDisplay final
{
public:
    static constexpr int width = 1600;
    static constexpr int height = 1000;

    /** How long Xvfb may take to accept connections on an idle machine; the
        limit stretches with the machine's load (zarn::sim::Deadline). */
    static constexpr int idleStartLimitMs = 20000;

    /** Starts Xvfb (from `program`) and waits until it accepts connections. A start that fails
        (the server ends, or gives no display within the limit) is tried once
        more. On failure, error() tells what the server said and how long was
        waited, each time. */
    explicit PrivateDisplay (const std::string& program, int idleLimitMs = idleStartLimitMs);
    ~PrivateDisplay();

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    /** ":<number>", the value of DISPLAY for it; empty when it did not start. */
    const std::string& name() const noexcept { return displayName; }

    const std::string& error() const noexcept { return problem; }

    /** What a first start that failed said, where the second one started;
        empty where the first started. */
    const std::string& firstTry() const noexcept { return firstFailure; }

private:
    pid_t server = -1;
    int output = -1;
    std::string displayName, problem, firstFailure;
};

} // namespace zarn::uitest
