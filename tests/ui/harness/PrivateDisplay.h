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

    /** Starts Xvfb (from `program`) and points DISPLAY at it. On failure,
        error() says why. */
    explicit PrivateDisplay (const std::string& program);
    ~PrivateDisplay();

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    const std::string& error() const noexcept { return problem; }

private:
    pid_t server = -1;
    std::string problem;
};

} // namespace zarn::uitest
